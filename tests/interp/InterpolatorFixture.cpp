/*
 * Helpers the interpolator tests share: they build frame textures in the colour mode's format,
 * submit a run of images while advancing frameCounter between them, read back the generated frame,
 * draw pictures on the CPU and score them by PSNR. SubmitAll and Generate both drive the fixture's
 * interpolator_, so Generate has something to return only after frames have been submitted.
 * TearDown shuts the interpolator down before the GPU fixture's own teardown runs.
 */
#include "tests/interp/InterpolatorFixture.h"

#include <cmath>

namespace interp_test {

// Runs before GpuFixture::TearDown, so the interpolator's resources are released while the device
// still exists.
void InterpolatorFixture::TearDown() {
  interpolator_.Shutdown();
  GpuFixture::TearDown();
}

Microsoft::WRL::ComPtr<ID3D11Texture2D> InterpolatorFixture::Frame(const Image& image, ColorMode mode) {
  const DXGI_FORMAT format =
      mode == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  return Texture(image.width, image.height, format, D3D11_BIND_SHADER_RESOURCE, &image);
}

void InterpolatorFixture::SubmitAll(const std::vector<Image>& images, ColorMode mode) {
  for (size_t i = 0; i < images.size(); ++i) {
    // The counter moves before every image but the first, so three images are submitted at
    // counters k, k + 1 and k + 2, where k is the counter on entry.
    if (i > 0) ++interpolator_.frameCounter;
    auto frame = Frame(images[i], mode);
    interpolator_.SubmitFrame(frame.Get());
  }
}

Image InterpolatorFixture::Generate(float t) {
  ID3D11Texture2D* out = interpolator_.Interpolate(t);
  // An empty Image stands for "no frame": Interpolate returned nullptr.
  return out ? Read(out) : Image{};
}

Image Picture(uint32_t width, uint32_t height, const std::function<Rgba(float x, float y)>& colourAt) {
  Image image;
  image.width = width;
  image.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image.texels.push_back(colourAt(float(x), float(y)));
  }
  return image;
}

double Psnr(const Image& expected, const Image& actual, uint32_t margin) {
  double sum = 0.0;
  size_t count = 0;
  // Rows run from margin while y + margin < height, so height 10 with margin 2 covers rows 2 to 7;
  // actual is read at expected's size and must be at least that large.
  for (uint32_t y = margin; y + margin < expected.height; ++y) {
    for (uint32_t x = margin; x + margin < expected.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = double(expected.at(x, y)[size_t(c)]) - double(actual.at(x, y)[size_t(c)]);
        sum += d * d;
        ++count;
      }
    }
  }
  // 99 dB covers both no pixels counted (a margin too wide) and identical images; otherwise this
  // is 10·log10(1 / MSE) with a peak of 1.0, so an MSE of 0.0001 gives 40 dB.
  if (count == 0 || sum == 0.0) return 99.0;
  return 10.0 * std::log10(double(count) / sum);
}

}  // namespace interp_test
