// What the passes compute, on small frames whose in-between frame is known: a still picture stays
// exact, a pure translation is recovered (also in scRGB), a static overlay over moving content
// stays where it is, and where motion cannot be estimated (unrelated pictures) the result is the
// plain blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/interp/InterpolatorFixture.h"

namespace interp_test {
namespace {

// Smooth value noise: pseudo-random values on a lattice `cell` pixels apart, interpolated.
float ValueNoise(float x, float y, float cell, uint32_t seed) {
  auto lattice = [seed](int i, int j) {
    uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xFFFF) / 65535.0f;
  };
  const float fx = x / cell, fy = y / cell;
  const int i = int(std::floor(fx)), j = int(std::floor(fy));
  float u = fx - float(i), v = fy - float(j);
  u = u * u * (3.0f - 2.0f * u);
  v = v * v * (3.0f - 2.0f * v);
  const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * u;
  const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * u;
  return top + (bottom - top) * v;
}

// A textured picture, like a photograph's detail: two octaves of value noise per channel (no
// shift of it looks like another), seen at an offset.
Rgba Pattern(float x, float y) {
  const float a = 0.65f * ValueNoise(x, y, 5.0f, 1) + 0.35f * ValueNoise(x, y, 13.0f, 2);
  const float b = 0.6f * ValueNoise(x, y, 7.0f, 3) + 0.4f * ValueNoise(x, y, 17.0f, 4);
  return {a, 0.5f * (a + b), b, 1.0f};
}

Image Blend(const Image& a, const Image& b, float t) {
  Image out = a;
  for (size_t i = 0; i < out.texels.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      out.texels[i][size_t(c)] = (1.0f - t) * a.texels[i][size_t(c)] + t * b.texels[i][size_t(c)];
    }
  }
  return out;
}

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 72;

class InterpolatedFrameTest : public InterpolatorFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    InterpolatorFixture::SetUp();
    ASSERT_TRUE(interpolator_.Init(device_.Get(), kWidth, kHeight, GetParam(), ColorMode::Sdr));
  }
  static Image Panned(float dx, float dy) {
    return Picture(kWidth, kHeight, [&](float x, float y) { return Pattern(x - dx, y - dy); });
  }
};

TEST_P(InterpolatedFrameTest, StillPictureStaysExact) {
  const Image still = Panned(0, 0);
  SubmitAll({still, still, still});
  for (float t : {0.25f, 0.5f, 0.75f}) {
    const Image generated = Generate(t);
    EXPECT_TRUE(gpu_test::ImagesNear(Read(Frame(still).Get()), generated, 0.0f)) << "t = " << t;
  }
}

TEST_P(InterpolatedFrameTest, EndsOfTheIntervalAreTheFramesThemselves) {
  const Image first = Panned(0, 0), second = Panned(7, 3);
  SubmitAll({first, second});
  EXPECT_TRUE(gpu_test::ImagesNear(Read(Frame(first).Get()), Generate(0.0f), 0.0f));
  EXPECT_TRUE(gpu_test::ImagesNear(Read(Frame(second).Get()), Generate(1.0f), 0.0f));
}

TEST_P(InterpolatedFrameTest, PureTranslationIsRecovered) {
  struct Case {
    float dx, dy;  // pixels per interval between the two submitted frames
    float t;
  };
  const Case cases[] = {{6, 2, 0.5f}, {-17, 9, 0.5f}, {24, -4, 0.25f}, {2.5f, -1.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " t=" + std::to_string(c.t));
    const Image first = Panned(0, 0), second = Panned(c.dx, c.dy);
    const Image truth = Read(Frame(Panned(c.t * c.dx, c.t * c.dy)).Get());
    SubmitAll({first, second});
    const Image generated = Generate(c.t);
    const Image blend = Blend(Read(Frame(first).Get()), Read(Frame(second).Get()), c.t);
    // Away from the borders, where content enters or leaves the frame.
    const uint32_t margin = uint32_t(std::ceil(std::max(std::fabs(c.dx), std::fabs(c.dy)))) + 4;
    const double engine = Psnr(truth, generated, margin);
    EXPECT_GT(engine, 34.0);
    EXPECT_GT(engine, Psnr(truth, blend, margin) + 8.0);
    interpolator_.frameCounter = 0;
  }
}

TEST_P(InterpolatedFrameTest, UnrelatedPicturesGiveTheBlend) {
  // A cut between two unrelated textured pictures, at a size where the finest level decides on
  // it and at one where a coarser level does.
  for (uint32_t scale : {1u, 4u}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const uint32_t w = kWidth * scale, h = kHeight * scale;
    if (scale != 1) {
      interpolator_.Shutdown();
      ASSERT_TRUE(interpolator_.Init(device_.Get(), w, h, GetParam(), ColorMode::Sdr));
    }
    // Both pictures scale with the frame; the second is darker, as another scene usually is.
    const float f = 1.0f / float(scale);
    const Image first = Picture(w, h, [f](float x, float y) { return Pattern(x * f, y * f); });
    const Image second = Picture(w, h, [f](float x, float y) {
      auto dark = [&](float cell, uint32_t seed) { return 0.1f + 0.5f * ValueNoise(x * f, y * f, cell, seed); };
      return Rgba{dark(6.0f, 11), dark(9.0f, 12), dark(4.0f, 13), 1.0f};
    });
    SubmitAll({first, first, second});
    const Image generated = Generate(0.5f);
    const Image blend = Blend(Read(Frame(first).Get()), Read(Frame(second).Get()), 0.5f);
    // The blend itself: whatever motion the passes thought they saw, a cut leaves none of it.
    EXPECT_GT(Psnr(blend, generated), 40.0);
  }
}

TEST_P(InterpolatedFrameTest, StaticOverlayOverAPanStaysPut) {
  // One-pixel HUD strokes (a crosshair, a box outline) drawn over a textured pan: the background's
  // motion explains their pixels as well as no motion does, yet they must not move with it.
  auto overlay = [](uint32_t x, uint32_t y) {
    const bool cross = (x == 64 && y >= 24 && y < 48) || (y == 36 && x >= 52 && x < 76);
    const bool box = ((x == 90 || x == 118) && y >= 8 && y <= 30) || ((y == 8 || y == 30) && x >= 90 && x <= 118);
    return cross || box;
  };
  auto frame = [&](float dx) {
    return Picture(kWidth, kHeight, [&](float x, float y) {
      return overlay(uint32_t(x), uint32_t(y)) ? Rgba{1.0f, 1.0f, 1.0f, 1.0f} : Pattern(x - dx, y);
    });
  };
  SubmitAll({frame(-8), frame(0), frame(8)});
  const Image generated = Generate(0.5f);
  double squares = 0.0;
  size_t count = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (!overlay(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = generated.at(x, y)[size_t(c)] - 1.0;
        squares += d * d;
        ++count;
      }
    }
  }
  const double overlayPsnr = squares > 0.0 ? 10.0 * std::log10(double(count) / squares) : 99.0;
  EXPECT_GT(overlayPsnr, 35.0);
  // And the content around the strokes still moves.
  const Image truth = Read(Frame(frame(4)).Get());
  const Image blend = Blend(Read(Frame(frame(0)).Get()), Read(Frame(frame(8)).Get()), 0.5f);
  EXPECT_GT(Psnr(truth, generated, 12), Psnr(truth, blend, 12) + 6.0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, InterpolatedFrameTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lightweight" : "Standard"; });

class InterpolatedHdrFrameTest : public InterpolatorFixture {};

TEST_F(InterpolatedHdrFrameTest, ScRgbKeepsHighlightsAndStopsNaN) {
  ASSERT_TRUE(interpolator_.Init(device_.Get(), 64, 40, false, ColorMode::HdrScRgb));
  // Highlights far above 1.0, a negative (wide-gamut) channel and one NaN pixel.
  Image picture = Picture(64, 40, [](float x, float y) {
    const Rgba t = Pattern(x, y);
    return Rgba{t[0] * 12.0f, t[1] * 3.0f, t[2] - 0.6f, 1.0f};
  });
  Image poisoned = picture;
  poisoned.at(10, 10) = {NAN, NAN, NAN, 1.0f};
  SubmitAll({picture, poisoned, picture}, ColorMode::HdrScRgb);
  const Image generated = Generate(0.5f);
  const Image expected = Read(Frame(picture, ColorMode::HdrScRgb).Get());
  float largest = 0.0f;
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = generated.at(x, y)[size_t(c)];
        ASSERT_TRUE(std::isfinite(v)) << x << "," << y;
        largest = std::max(largest, v);
        if (std::abs(int(x) - 10) > 2 || std::abs(int(y) - 10) > 2) {
          ASSERT_NEAR(v, expected.at(x, y)[size_t(c)], 0.02f * std::max(1.0f, std::fabs(expected.at(x, y)[size_t(c)])))
              << x << "," << y;
        }
      }
    }
  }
  EXPECT_GT(largest, 8.0f);
}

TEST_F(InterpolatedHdrFrameTest, ScRgbPanIsRecoveredOnAPerceptualScale) {
  // The textured picture in linear light with highlights up to about 1000 nits, panned. Judged
  // after the PQ curve, as it is seen: composing in linear light would let the brighter of two
  // mixed colours dominate and smear the shadows.
  ASSERT_TRUE(interpolator_.Init(device_.Get(), kWidth, kHeight, false, ColorMode::HdrScRgb));
  auto scene = [](float dx, float dy) {
    return Picture(kWidth, kHeight, [=](float x, float y) {
      Rgba c = Pattern(x - dx, y - dy);
      for (int k = 0; k < 3; ++k) {
        const float linear = std::pow(c[size_t(k)], 2.2f);
        c[size_t(k)] = linear * (1.0f + 11.5f * linear * linear * linear);
      }
      return c;
    });
  };
  auto perceptual = [](Image image) {
    for (Rgba& texel : image.texels) {
      for (int k = 0; k < 3; ++k) {
        const float n = std::pow(std::clamp(texel[size_t(k)] * 80.0f / 10000.0f, 0.0f, 1.0f), 0.1593017578125f);
        texel[size_t(k)] = std::pow((0.8359375f + 18.8515625f * n) / (1.0f + 18.6875f * n), 78.84375f);
      }
    }
    return image;
  };
  const Image first = scene(0, 0), second = scene(6, 2);
  SubmitAll({first, second}, ColorMode::HdrScRgb);
  const Image truth = perceptual(Read(Frame(scene(3, 1), ColorMode::HdrScRgb).Get()));
  const Image generated = perceptual(Generate(0.5f));
  const Image blend = perceptual(Blend(Read(Frame(first, ColorMode::HdrScRgb).Get()),
                                       Read(Frame(second, ColorMode::HdrScRgb).Get()), 0.5f));
  // Composed in linear light, the same pan comes out about 10 dB worse than this.
  const double engine = Psnr(truth, generated, 10);
  EXPECT_GT(engine, 55.0);
  EXPECT_GT(engine, Psnr(truth, blend, 10) + 8.0);
}

}  // namespace
}  // namespace interp_test
