// FGInterpolator's resources and lifecycle: the texture set for a frame size and colour mode, what
// Init and Shutdown log, failures during Init, and a repeated Init without leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interp/InterpolatorFixture.h"
#include "tests/support/LogCapture.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace interp_test {
namespace {

using testing_support::LogCapture;

// A zeroed description when the texture is null, so SizeOf reports 0x0 and the size checks fail
// instead of dereferencing null.
D3D11_TEXTURE2D_DESC DescOf(const FGTexture& t) {
  D3D11_TEXTURE2D_DESC desc{};
  if (t.texture) t.texture->GetDesc(&desc);
  return desc;
}

FGExtent SizeOf(const FGTexture& t) {
  const auto desc = DescOf(t);
  return {desc.Width, desc.Height};
}

// Live COM objects in the simulated world; tests compare it before and after Init and Shutdown to
// catch leaks.
int64_t LiveComObjects() { return winsim::World::Get().live().Count(winsim::LiveKind::ComObject); }

class InterpolatorResourcesTest : public InterpolatorFixture {};

// Expected sizes per level: s is compared with pyramid, h with alphaHalf, q with alphaQuarter and
// every other per-level working texture, beta with betaPyramid.
struct LevelCase {
  uint32_t width, height;
  std::vector<FGExtent> s, h, q, beta;
};

TEST_F(InterpolatorResourcesTest, LevelSizesFollowTheFrame) {
  // At 1920x1080, s halves downward (135, 67, 33, 16), h is s halved upward (135 gives 68, 33
  // gives 17), q is h halved upward (17 gives 9, 8 gives 4), and beta starts at q[0] and halves
  // downward (270, 135, 67).
  const LevelCase cases[] = {
      {1920,
       1080,
       {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}},
       {{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}, {30, 17}, {15, 8}},
       {{480, 270}, {240, 135}, {120, 68}, {60, 34}, {30, 17}, {15, 9}, {8, 4}},
       {{480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}, {15, 8}}},
      // Odd sizes round up at each halving to H and Q, and down in the shift to S.
      {35,
       19,
       {{35, 19}, {17, 9}, {8, 4}, {4, 2}, {2, 1}, {1, 1}, {1, 1}},
       {{18, 10}, {9, 5}, {4, 2}, {2, 1}, {1, 1}, {1, 1}, {1, 1}},
       {{9, 5}, {5, 3}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
       {{9, 5}, {4, 2}, {2, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {1,
       1,
       std::vector<FGExtent>(7, {1, 1}),
       std::vector<FGExtent>(7, {1, 1}),
       std::vector<FGExtent>(7, {1, 1}),
       std::vector<FGExtent>(6, {1, 1})},
  };
  // 35x19 follows the same rules: s goes 35, 17, 8; h takes 35 to 18 and 19 to 10; q takes 18 to 9
  // and 10 to 5; every size stops at 1.
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Each case re-Inits the same interpolator, with Shutdown at the loop's end.
    ASSERT_TRUE(interpolator_.Init(device_.Get(), c.width, c.height, false, ColorMode::Sdr));
    const FGResources& r = interpolator_.resources();
    const FGExtent frame{c.width, c.height};
    EXPECT_EQ(SizeOf(r.inputFrames[0]), frame);
    EXPECT_EQ(SizeOf(r.inputFrames[1]), frame);
    EXPECT_EQ(SizeOf(r.output), frame);
    // zeroTex is 4x4 whatever the frame size.
    EXPECT_EQ(SizeOf(r.zeroTex), (FGExtent{4, 4}));
    for (int i = 0; i < kFGLevels; ++i) {
      SCOPED_TRACE("level " + std::to_string(i));
      EXPECT_EQ(SizeOf(r.pyramid[i]), c.s[size_t(i)]);
      for (const auto& t : r.alphaHalf[i]) EXPECT_EQ(SizeOf(t), c.h[size_t(i)]);
      for (const auto& t : r.alphaQuarter[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
      // Level 0 keeps three history entries, every other level two.
      ASSERT_EQ(r.alphaHistory[i].size(), i == 0 ? 3u : 2u);
      for (const auto& entry : r.alphaHistory[i]) {
        for (const auto& t : entry) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
      }
      for (const auto& t : r.gammaA[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
      for (const auto& t : r.gammaB[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
      EXPECT_EQ(SizeOf(r.gammaOut[i]), c.q[size_t(i)]);
      // The delta textures exist only on the fine levels below kFGFineLevels.
      if (i < kFGFineLevels) {
        for (const auto& t : r.deltaA[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
        for (const auto& t : r.deltaB[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
        for (const auto& t : r.deltaOut[i]) EXPECT_EQ(SizeOf(t), c.q[size_t(i)]);
      }
    }
    // The beta work textures are at level 0's quarter size.
    for (const auto& t : r.betaA) EXPECT_EQ(SizeOf(t), c.q[0]);
    for (const auto& t : r.betaB) EXPECT_EQ(SizeOf(t), c.q[0]);
    for (int k = 0; k < kFGBetaLevels; ++k) EXPECT_EQ(SizeOf(r.betaPyramid[k]), c.beta[size_t(k)]) << "beta " << k;
    interpolator_.Shutdown();
  }
}

TEST_F(InterpolatorResourcesTest, FormatsAndViewsOfEveryTexture) {
  ASSERT_TRUE(interpolator_.Init(device_.Get(), 64, 36, false, ColorMode::Sdr));
  const FGResources& r = interpolator_.resources();
  const UINT both = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  struct Expected {
    DXGI_FORMAT format;
    UINT bind;
    bool srv;
    bool uav;
  };
  auto check = [&](const FGTexture& t, Expected e, const char* what) {
    SCOPED_TRACE(what);
    const auto desc = DescOf(t);
    ASSERT_NE(t.texture, nullptr);
    EXPECT_EQ(desc.Format, e.format);
    EXPECT_EQ(desc.BindFlags, e.bind);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.ArraySize, 1u);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.CPUAccessFlags, 0u);
    EXPECT_EQ(desc.MiscFlags, 0u);
    EXPECT_EQ(t.srv != nullptr, e.srv);
    EXPECT_EQ(t.uav != nullptr, e.uav);
  };
  // Working textures are bound for reading and writing and carry both views.
  const Expected rgba8{DXGI_FORMAT_R8G8B8A8_UNORM, both, true, true};
  const Expected r8{DXGI_FORMAT_R8_UNORM, both, true, true};
  const Expected field{DXGI_FORMAT_R16G16B16A16_FLOAT, both, true, true};
  // Input frames carry both bind flags but only an SRV, and the output only a UAV; zeroTex is
  // bound as a shader resource alone.
  for (const auto& t : r.inputFrames) check(t, {DXGI_FORMAT_B8G8R8A8_UNORM, both, true, false}, "inputFrames");
  check(r.output, {DXGI_FORMAT_B8G8R8A8_UNORM, both, false, true}, "output");
  check(r.zeroTex, {DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_BIND_SHADER_RESOURCE, true, false}, "zeroTex");
  for (const auto& t : r.pyramid) check(t, r8, "pyramid");
  for (const auto& t : r.betaPyramid) check(t, r8, "betaPyramid");
  for (const auto& t : r.gammaOut) check(t, field, "gammaOut");
  for (const auto& level : r.deltaOut) for (const auto& t : level) check(t, field, "deltaOut");
  for (const auto& level : r.alphaHistory[0]) for (const auto& t : level) check(t, rgba8, "alphaHistory");
  for (const auto& level : r.gammaB) for (const auto& t : level) check(t, rgba8, "gammaB");
  for (const auto& level : r.deltaA) for (const auto& t : level) check(t, rgba8, "deltaA");
  // Slots ForEach visits without a texture are not counted; the 60 history textures are 15 entries
  // (3 on level 0, 2 on each of the six others) of four.
  int textures = 0;
  r.ForEach([&](const FGTexture& t) { textures += t.texture ? 1 : 0; });
  // 2 inputs, 7 pyramid, 56 alpha, 60 history, 6 beta, 6 beta pyramid, 84 gamma, 45 delta, zero, output.
  EXPECT_EQ(textures, 2 + 7 + 56 + 60 + 6 + 6 + 84 + 45 + 2);
}

TEST_F(InterpolatorResourcesTest, ColourModeChoosesTheFrameFormat) {
  struct Case {
    ColorMode mode;
    DXGI_FORMAT format;
    const char* logged;
  };
  // An unknown mode value, 7, falls back to SDR in both the frame format and the logged name.
  const Case cases[] = {
      {ColorMode::Sdr, DXGI_FORMAT_B8G8R8A8_UNORM, "SDR"},
      {ColorMode::HdrScRgb, DXGI_FORMAT_R16G16B16A16_FLOAT, "HDR_scRGB"},
      {static_cast<ColorMode>(7), DXGI_FORMAT_B8G8R8A8_UNORM, "SDR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    LogCapture log;
    ASSERT_TRUE(interpolator_.Init(device_.Get(), 40, 30, false, c.mode));
    // The logged line gives frame and flow sizes; here both read 40x30.
    EXPECT_TRUE(log.Has(std::string("[INFO]  FGInterpolator: Init 40x30 (flow 40x30) colorMode=") + c.logged));
    EXPECT_EQ(DescOf(interpolator_.resources().inputFrames[0]).Format, c.format);
    EXPECT_EQ(DescOf(interpolator_.resources().inputFrames[1]).Format, c.format);
    EXPECT_EQ(DescOf(interpolator_.resources().output).Format, c.format);
    // Everything else is the same in both modes.
    EXPECT_EQ(DescOf(interpolator_.resources().pyramid[0]).Format, DXGI_FORMAT_R8_UNORM);
  }
}

TEST_F(InterpolatorResourcesTest, TexturesReadBeforeWrittenStartAtZero) {
  ASSERT_TRUE(interpolator_.Init(device_.Get(), 48, 40, false, ColorMode::HdrScRgb));
  const FGResources& r = interpolator_.resources();
  // These can be read before anything writes them: at k = 0 generate reads the unwritten input
  // slot and gamma0 the earlier history entry, so they must start as zeros.
  std::vector<const FGTexture*> zeroed = {&r.zeroTex, &r.inputFrames[0], &r.inputFrames[1]};
  for (const auto& ring : r.alphaHistory) {
    for (const auto& entry : ring) {
      for (const auto& t : entry) zeroed.push_back(&t);
    }
  }
  for (const FGTexture* t : zeroed) {
    // ASSERT stops at the first non-zero byte instead of reporting every one.
    for (uint8_t byte : ReadBytes(t->texture.Get())) ASSERT_EQ(byte, 0);
  }
}

TEST_F(InterpolatorResourcesTest, ShutdownLogsOnlyAfterInit) {
  {
    LogCapture log;
    // Shutdown before any Init logs nothing.
    interpolator_.Shutdown();
    EXPECT_TRUE(log.Messages().empty());
  }
  ASSERT_TRUE(interpolator_.Init(device_.Get(), 32, 32, false, ColorMode::Sdr));
  LogCapture log;
  interpolator_.Shutdown();
  // The second Shutdown adds no line, so exactly one message is expected.
  interpolator_.Shutdown();
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"[INFO]  FGInterpolator: Shutdown complete"});
  EXPECT_FALSE(interpolator_.initialized());
}

TEST_F(InterpolatorResourcesTest, RepeatedInitReplacesEverythingWithoutLeaks) {
  const int64_t before = LiveComObjects();
  ASSERT_TRUE(interpolator_.Init(device_.Get(), 64, 36, false, ColorMode::Sdr));
  // The count after one Init measures one full resource set.
  const int64_t oneSet = LiveComObjects();
  // A frame makes the interpolator ready; the caller moved on to the next frame's slots.
  auto frame = Frame(Picture(64, 36, [](float, float) { return Rgba{0.5f, 0.5f, 0.5f, 1.0f}; }));
  interpolator_.SubmitFrame(frame.Get());
  // Readiness and this counter survive a repeated Init and are cleared by Shutdown, as checked
  // below.
  interpolator_.frameCounter = 5;
  // Releasing the test's frame keeps it out of the live counts compared below.
  frame.Reset();

  ASSERT_TRUE(interpolator_.Init(device_.Get(), 100, 60, true, ColorMode::HdrScRgb));
  // The count matches one set, so the first set is gone once the second exists.
  EXPECT_EQ(LiveComObjects(), oneSet);
  EXPECT_EQ(SizeOf(interpolator_.resources().output), (FGExtent{100, 60}));
  // The last texture of level 0's third entry is quarter size: 100x60 halves to 50x30, then 25x15.
  EXPECT_EQ(SizeOf(interpolator_.resources().alphaHistory[0][2][3]), (FGExtent{25, 15}));
  EXPECT_TRUE(interpolator_.ready());
  EXPECT_EQ(interpolator_.frameCounter, 5u);

  interpolator_.Shutdown();
  EXPECT_EQ(LiveComObjects(), before);
  EXPECT_FALSE(interpolator_.ready());
  EXPECT_EQ(interpolator_.frameCounter, 0u);
}

TEST_F(InterpolatorResourcesTest, CreationFailureEndsInitCleanly) {
  struct Case {
    const char* call;
    int skip;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"ID3D11Device::CreateSamplerState", 1, {"[ERROR] FG: Sampler creation failed"}},
      {"ID3D11Device::CreateBuffer", 1, {"[ERROR] FG: CB creation failed"}},
      // The sixth texture: inputs 0 and 1, then pyramid levels 0 to 3 (8x4 at level 3), R8 = 61.
      {"ID3D11Device::CreateTexture2D",
       5,
       {"[ERROR] FG: CreateTex2D 8x4 fmt=61 failed: 0x80004005", "[ERROR] FG: Texture creation failed"}},
  };
  // Measured once; every case must bring the live count back to it.
  const int64_t before = LiveComObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Faults are cleared so each case has only its own fault active.
    winsim::World::Get().faults().Clear();
    winsim::SceneFault fault;
    fault.call = c.call;
    // skip lets that many matching calls through before the failing one, and times = 1 makes only
    // one call fail.
    fault.skip = c.skip;
    fault.times = 1;
    winsim::World::Get().faults().Add(fault);
    LogCapture log;
    EXPECT_FALSE(interpolator_.Init(device_.Get(), 64, 36, false, ColorMode::Sdr));
    std::vector<std::string> errors;
    for (const std::string& m : log.Messages()) {
      // rfind at position 0 tests for the [ERROR] prefix.
      if (m.rfind("[ERROR]", 0) == 0) errors.push_back(m);
    }
    EXPECT_EQ(errors, c.errors);
    // A failed Init ends in the same Shutdown, whose completion line is logged last.
    EXPECT_EQ(log.Messages().back(), "[INFO]  FGInterpolator: Shutdown complete");
    EXPECT_FALSE(interpolator_.initialized());
    EXPECT_EQ(interpolator_.Interpolate(0.5f), nullptr);
    // Nothing created before the failure is left alive.
    EXPECT_EQ(LiveComObjects(), before);
  }
}

}  // namespace
}  // namespace interp_test
