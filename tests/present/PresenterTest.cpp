// The presenter on a simulated display: which swap chain it gets on which system, the HDR colour
// space, resizing, how each frame is presented (interval, flags, retry, device loss), where the
// source lands in the back buffer, pacing in virtual time, and the on-screen display's pixels.
#include "present/Presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PngWriter.h"
#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/World.h"

using gpu_test::ComPtr;
using testing_support::LogCapture;

namespace {

// The scene registers its overlay window under this same handle value, so Init hands the presenter
// a window that the simulated system knows, with the 64 x 32 rectangle set in MakeScene.
const HWND kOverlay = reinterpret_cast<HWND>(0x5000);
// One refresh of the scene's 60 Hz monitor in seconds; the pacing test expects frames to be shown
// and presented at whole multiples of it.
constexpr double kFrame = 1.0 / 60.0;

std::vector<winsim::PresentedFrame> Frames() { return winsim::PresentRecord::Get().Frames(); }
// Counts the objects of one kind that the world holds alive, so a test can compare the counts
// before and after a presenter's life.
int64_t Live(winsim::LiveKind kind) { return winsim::World::Get().live().Count(kind); }
// Makes the named call return `result` for the next `times` calls; the tests use a count of -1
// where every swap-chain creation attempt must fail.
void AddFault(const char* call, HRESULT result, int times) {
  winsim::World::Get().faults().Add({call, result, 0, times});
}
// Calls made to the named function, failed ones included: a faulted Present followed by its repeat
// counts as two.
uint64_t Calls(const char* call) { return winsim::World::Get().faults().Calls(call); }
// Exact whole-line match, so expected log lines must keep the logger's spacing, such as the two
// spaces after "[INFO]".
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One 60 Hz monitor and the overlay window on it; the system can tear and the monitor is SDR
// unless a test says otherwise.
class PresenterTest : public gpu_test::GpuFixture {
 protected:
  // Reads hdr_ and tearing_, which the derived fixtures set in their constructors; gtest runs the
  // constructor before SetUp.
  winsim::Scene MakeScene() const override {
    winsim::Scene scene = gpu_test::GpuScene();
    scene.monitors[0].colorSpace = hdr_ ? 12 : 0;
    scene.gpus[0].tearingSupported = tearing_;
    winsim::SceneWindow overlay;
    // Same value as kOverlay, and the rectangle matches Init's default 64 x 32 size.
    overlay.hwnd = 0x5000;
    overlay.rect = {0, 0, 64, 32};
    scene.windows.push_back(overlay);
    return scene;
  }
  // gApp and the present record are process-wide, so they are reset here; otherwise one test's
  // flags or frames would reach the next. Pixels are kept only by the tests that switch them on.
  void SetUp() override {
    GpuFixture::SetUp();
    gApp = AppGlobals{};
    winsim::PresentRecord::Get().Clear();
    winsim::PresentRecord::Get().SetKeepPixels(false);
  }
  // The presenter is released before the base fixture tears down the device it was created on.
  void TearDown() override {
    presenter_.Release();
    GpuFixture::TearDown();
  }
  bool Init(bool lowLatency = false, ColorMode mode = ColorMode::Sdr, uint32_t width = 64, uint32_t height = 32) {
    return presenter_.Init(kOverlay, device_.Get(), width, height, lowLatency, mode);
  }
  // Reads the swap chain's current description each time, so it reflects Resize and each case's
  // new chain.
  DXGI_SWAP_CHAIN_DESC1 ChainDesc() {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    presenter_.swapChain()->GetDesc1(&desc);
    return desc;
  }
  // A BGRA source of one colour.
  ComPtr<ID3D11Texture2D> Source(uint32_t width, uint32_t height, const gpu_test::Rgba& color,
                                 DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
    gpu_test::Image image;
    image.width = width;
    image.height = height;
    // Every texel has the same colour, so the placement test can find the source in the back
    // buffer by that value alone.
    image.texels.assign(size_t(width) * height, color);
    return Texture(width, height, format, D3D11_BIND_SHADER_RESOURCE, &image);
  }

  bool tearing_ = true;
  bool hdr_ = false;
  Presenter presenter_;
};

class PresenterWithoutTearingTest : public PresenterTest {
 protected:
  // Set in the constructor so MakeScene, called later, already sees a GPU without tearing.
  PresenterWithoutTearingTest() { tearing_ = false; }
};

class PresenterOnHdrMonitorTest : public PresenterTest {
 protected:
  PresenterOnHdrMonitorTest() { hdr_ = true; }
};

// For each case, the first failFirstAttempts creation calls fail. With one failure the chain keeps
// tearing and 3 buffers but loses the waitable object (flags 0x800); with two failures it falls
// back to 2 buffers and no flags.
TEST_F(PresenterTest, SwapChainAttemptsFollowTearingSupportAndTheMode) {
  struct Case {
    const char* label;
    bool lowLatency;
    int failFirstAttempts;  // CreateSwapChainForHwnd calls made to fail
    UINT buffers;
    UINT flags;
    std::vector<std::string> lines;
    bool waitable;
  };
  const Case cases[] = {
      {"normal mode", false, 0, 3, 0x840,
       {"[INFO]  SwapChain: Tearing support = YES", "[INFO]  SwapChain: FLIP_DISCARD + TEARING + 3 buffers + WAITABLE",
        "[INFO]  SwapChain: WaitableObject ENABLED, MaxFrameLatency=1"},
       true},
      {"low latency", true, 0, 3, 0x800, {"[INFO]  SwapChain: FLIP_DISCARD + TEARING + 3 buffers"}, false},
      {"first attempt fails", false, 1, 3, 0x800,
       {"[INFO]  SwapChain: FLIP_DISCARD + TEARING + 3 buffers (no waitable)"}, false},
      {"both tearing attempts fail", false, 2, 2, 0, {"[INFO]  SwapChain: FLIP_DISCARD (no tearing)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.failFirstAttempts) AddFault("IDXGIFactory2::CreateSwapChainForHwnd", E_FAIL, c.failFirstAttempts);
    std::vector<std::string> lines;
    bool ok;
    {
      LogCapture log;
      ok = Init(c.lowLatency);
      lines = log.Messages();
    }
    ASSERT_TRUE(ok);
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(lines, line)) << line;
    EXPECT_EQ(c.waitable, presenter_.waitableEnabled());
    // In this table a chain has tearing exactly when it has non-zero flags.
    EXPECT_EQ(c.flags != 0, presenter_.tearing());
    EXPECT_EQ(c.buffers, ChainDesc().BufferCount);
    EXPECT_EQ(c.flags, ChainDesc().Flags);
    // Releasing between cases makes each Init start with no swap chain and no waitable object.
    presenter_.Release();
  }
}

TEST_F(PresenterWithoutTearingTest, GoesStraightToTwoBuffersWithoutFlags) {
  std::vector<std::string> lines;
  {
    LogCapture log;
    ASSERT_TRUE(Init());
    lines = log.Messages();
  }
  EXPECT_TRUE(Contains(lines, "[INFO]  SwapChain: Tearing support = NO"));
  EXPECT_TRUE(Contains(lines, "[INFO]  SwapChain: FLIP_DISCARD (no tearing)"));
  // One creation call only: with no tearing support, no tearing attempt is made before the plain
  // chain.
  EXPECT_EQ(1u, Calls("IDXGIFactory2::CreateSwapChainForHwnd"));
  EXPECT_EQ(2u, ChainDesc().BufferCount);
  EXPECT_FALSE(presenter_.tearing());
}

TEST_F(PresenterTest, InitFailsWhenNoSwapChainCanBeMade) {
  AddFault("IDXGIFactory2::CreateSwapChainForHwnd", E_FAIL, -1);
  std::vector<std::string> lines;
  bool ok;
  {
    LogCapture log;
    ok = Init();
    lines = log.Messages();
  }
  EXPECT_FALSE(ok);
  // 0x80004005 is E_FAIL, the result the fault gives every attempt.
  EXPECT_TRUE(Contains(lines, "[ERROR] All SwapChain creation attempts failed: 0x80004005"));
}

// A failing CheckColorSpaceSupport or SetColorSpace1 only logs a warning: Init still succeeds, and
// the back buffer stays 16-bit float.
TEST_F(PresenterOnHdrMonitorTest, ScRgbColourSpaceIsSetOrWarnedAbout) {
  struct Case {
    const char* label;
    const char* fault;
    std::string line;
  };
  const Case cases[] = {
      {"supported", nullptr, "[INFO]  SwapChain: scRGB color space set (G10_NONE_P709)"},
      {"check fails", "IDXGISwapChain3::CheckColorSpaceSupport",
       "[WARN]  SwapChain: scRGB color space not supported (hr=0x80004005, support=0x0)"},
      {"set fails", "IDXGISwapChain3::SetColorSpace1", "[WARN]  SwapChain: SetColorSpace1(scRGB) failed: 0x80004005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fault) AddFault(c.fault, E_FAIL, 1);
    std::vector<std::string> lines;
    bool ok;
    {
      LogCapture log;
      ok = Init(false, ColorMode::HdrScRgb);
      lines = log.Messages();
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Contains(lines, "[INFO]  Presenter: mode = 0, colorMode = HDR_scRGB (backbuffer fmt=10)"));
    EXPECT_TRUE(Contains(lines, c.line)) << c.line;
    EXPECT_EQ(DXGI_FORMAT_R16G16B16A16_FLOAT, ChainDesc().Format);
    presenter_.Release();
  }
}

TEST_F(PresenterTest, ScRgbOnAnSdrMonitorStillPresentsWithAWarning) {
  std::vector<std::string> lines;
  {
    LogCapture log;
    ASSERT_TRUE(Init(false, ColorMode::HdrScRgb));
    lines = log.Messages();
  }
  // On the SDR monitor the support check succeeds (hr 0) but reports no support, and the presenter
  // keeps the float back buffer anyway.
  EXPECT_TRUE(Contains(lines, "[WARN]  SwapChain: scRGB color space not supported (hr=0x00000000, support=0x0)"));
  EXPECT_EQ(DXGI_FORMAT_R16G16B16A16_FLOAT, presenter_.backBufferFormat());
}

// The same size and any zero dimension are ignored without calling ResizeBuffers; a real resize
// then keeps the creation flags and the waitable object.
TEST_F(PresenterTest, ResizeIgnoresTheSameSizeAndZeroAndKeepsTheFlags) {
  ASSERT_TRUE(Init());
  const UINT flags = ChainDesc().Flags;
  for (auto [w, h] : {std::pair{64u, 32u}, {0u, 40u}, {80u, 0u}}) {
    presenter_.Resize(w, h);
    EXPECT_EQ(64u, ChainDesc().Width);
    EXPECT_EQ(32u, presenter_.height());
  }
  EXPECT_EQ(0u, Calls("IDXGISwapChain::ResizeBuffers"));
  presenter_.Resize(96, 48);
  EXPECT_EQ(96u, ChainDesc().Width);
  EXPECT_EQ(48u, presenter_.height());
  EXPECT_EQ(flags, ChainDesc().Flags);
  EXPECT_TRUE(presenter_.waitableEnabled());
}

TEST_F(PresenterTest, FailedResizeSkipsFramesUntilItsRetrySucceeds) {
  ASSERT_TRUE(Init());
  auto source = Source(8, 8, {1, 1, 1, 1});
  // Two failures: one for the ResizeBuffers call inside Resize and one for the retry at the first
  // Present; the second Present's retry succeeds.
  AddFault("IDXGISwapChain::ResizeBuffers", E_OUTOFMEMORY, 2);
  presenter_.Resize(96, 48);
  EXPECT_FALSE(presenter_.hasBackBuffer());
  EXPECT_EQ(32u, presenter_.height());
  presenter_.Present(source.Get(), 8, 8, true);  // the retry fails too: the frame is skipped
  EXPECT_EQ(0u, winsim::PresentRecord::Get().Count());
  presenter_.Present(source.Get(), 8, 8, true);
  ASSERT_EQ(1u, winsim::PresentRecord::Get().Count());
  // The recorded frame is 96 wide, so the retry used the requested size and not the old one.
  EXPECT_EQ(96u, Frames()[0].width);
  EXPECT_TRUE(presenter_.hasBackBuffer());
}

// Interval 1 appears only in normal mode with vsync. Low latency presents at interval 0 even with
// vsync on, and on this tearing-capable chain every interval-0 present carries the tearing flag.
TEST_F(PresenterTest, IntervalAndFlagsFollowModeVsyncAndTearing) {
  struct Case {
    bool lowLatency;
    bool vsync;
    UINT interval;
    UINT flags;
  };
  const Case cases[] = {{true, true, 0, DXGI_PRESENT_ALLOW_TEARING},
                        {true, false, 0, DXGI_PRESENT_ALLOW_TEARING},
                        {false, true, 1, 0},
                        {false, false, 0, DXGI_PRESENT_ALLOW_TEARING}};
  auto source = Source(8, 8, {1, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lowLatency) + " " + std::to_string(c.vsync));
    // Cleared each round so that frames[0] is this case's single present.
    winsim::PresentRecord::Get().Clear();
    ASSERT_TRUE(Init(c.lowLatency));
    presenter_.Present(source.Get(), 8, 8, c.vsync);
    const auto frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(c.interval, frames[0].syncInterval);
    EXPECT_EQ(c.flags, frames[0].flags);
    presenter_.Release();
  }
}

// Without tearing support, low latency still presents at interval 0, but without the tearing flag.
TEST_F(PresenterWithoutTearingTest, IntervalZeroCarriesNoTearingFlag) {
  ASSERT_TRUE(Init(true));
  auto source = Source(8, 8, {1, 1, 1, 1});
  presenter_.Present(source.Get(), 8, 8, true);
  ASSERT_EQ(1u, Frames().size());
  EXPECT_EQ(0u, Frames()[0].syncInterval);
  EXPECT_EQ(0u, Frames()[0].flags);
}

// The tearing present fails once, so Present is called twice and the recorded frame comes from the
// flagless repeat.
TEST_F(PresenterTest, FailedTearingPresentIsRepeatedOnceWithoutFlags) {
  ASSERT_TRUE(Init(true));
  auto source = Source(8, 8, {1, 1, 1, 1});
  AddFault("IDXGISwapChain::Present", E_FAIL, 1);
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_EQ(2u, Calls("IDXGISwapChain::Present"));
  ASSERT_EQ(1u, Frames().size());
  EXPECT_EQ(0u, Frames()[0].flags);
}

TEST_F(PresenterTest, LostDeviceIsLoggedOnceAndEndsTheSession) {
  for (HRESULT lost : {DXGI_ERROR_DEVICE_RESET, DXGI_ERROR_DEVICE_REMOVED}) {
    SCOPED_TRACE(lost);
    // Set before each round so the test can see the lost device clear it.
    gApp.running = true;
    ASSERT_TRUE(Init(true));
    auto source = Source(8, 8, {1, 1, 1, 1});
    AddFault("IDXGISwapChain::Present", lost, 1);
    const uint64_t callsBefore = Calls("IDXGISwapChain::Present");
    std::vector<std::string> lines;
    {
      LogCapture log;
      presenter_.Present(source.Get(), 8, 8, true);
      presenter_.Present(source.Get(), 8, 8, true);
      lines = log.Messages();
    }
    char expected[64];
    snprintf(expected, sizeof(expected), "[ERROR] Device lost: 0x%08X", unsigned(lost));
    // Exactly one line across both Presents: the second Present neither presents again nor logs
    // again.
    EXPECT_EQ(std::vector<std::string>{expected}, lines);
    EXPECT_EQ(callsBefore + 1, Calls("IDXGISwapChain::Present"));  // not retried, nothing after
    EXPECT_FALSE(gApp.running);
    EXPECT_TRUE(presenter_.deviceLost());
    presenter_.Release();
    // A lost device stays lost: the next round needs a new one.
    device_.Reset();
    // The context belongs to the lost device, so it is dropped along with it.
    context_.Reset();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // A fresh hardware device at feature level 11_0 for the next round's Init and Source.
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      &device_, nullptr, &context_));
  }
}

TEST_F(PresenterTest, SourceIsCentredWhenSmallerCutWhenLargerAndBlackWhenEmpty) {
  winsim::PresentRecord::Get().SetKeepPixels(true);
  // A 16 x 8 back buffer: the 4 x 2 source fits inside it and the 20 x 10 source overflows it in
  // both directions.
  ASSERT_TRUE(Init(false, ColorMode::Sdr, 16, 8));
  const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
  auto small = Source(4, 2, {1, 1, 1, 1});
  auto large = Source(20, 10, {1, 1, 1, 1});
  presenter_.Present(small.Get(), 4, 2, true);
  presenter_.Present(large.Get(), 20, 10, true);
  // A 0 x 0 size leaves nothing to copy, so the frame must be all black.
  presenter_.Present(small.Get(), 0, 0, true);
  const auto frames = Frames();
  ASSERT_EQ(3u, frames.size());
  // Collects the coordinates of pure white pixels row by row, in the order the expected vector
  // lists them.
  auto lit = [](const winsim::Image& image) {
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (image.At(x, y) == 0xFFFFFFFFu) at.push_back({x, y});
      }
    }
    return at;
  };
  // (16 - 4) / 2 = 6, (8 - 2) / 2 = 3.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{6, 3}, {7, 3}, {8, 3}, {9, 3}, {6, 4}, {7, 4}, {8, 4}, {9, 4}}),
            lit(frames[0].pixels));
  // All 16 x 8 = 128 pixels are white, so the larger source covers the whole back buffer.
  EXPECT_EQ(16u * 8u, lit(frames[1].pixels).size());
  EXPECT_EQ(white, frames[1].pixels.At(0, 0));
  for (uint32_t pixel : frames[2].pixels.pixels) ASSERT_EQ(black, pixel);
}

// In waitable normal mode each Present waits for the previous frame to be shown: frame i is
// presented at i/60 s and shown at (i+1)/60 s, so the third goes in at 33.3 ms and appears at 50
// ms. In low latency all three are shown at once, torn.
TEST_F(PresenterTest, WaitableVsyncSpreadsABurstOverRefreshesAndLowLatencyGoesAtOnce) {
  auto source = Source(8, 8, {1, 1, 1, 1});
  ASSERT_TRUE(Init(false));
  for (int i = 0; i < 3; ++i) presenter_.Present(source.Get(), 8, 8, true);
  auto frames = Frames();
  ASSERT_EQ(3u, frames.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((i + 1) * kFrame, frames[size_t(i)].shownAt, 1e-6);
    EXPECT_NEAR(i * kFrame, frames[size_t(i)].presentedAt, 1e-6);  // each waited for the previous
  }
  presenter_.Release();

  winsim::PresentRecord::Get().Clear();
  // Taken after the first burst, because the virtual clock advanced while it waited for refreshes.
  const double start = winsim::World::Get().clock().NowSeconds();
  ASSERT_TRUE(Init(true));
  for (int i = 0; i < 3; ++i) presenter_.Present(source.Get(), 8, 8, true);
  frames = Frames();
  ASSERT_EQ(3u, frames.size());
  for (const auto& frame : frames) {
    EXPECT_DOUBLE_EQ(start, frame.shownAt);
    EXPECT_TRUE(frame.torn);
  }
}

// The OSD box as uploaded: premultiplied BGRA texels of the box's rows.
struct OsdBox {
  uint32_t width = 0, height = 0;
  // The row stride is the whole texture width; `width` is only the part the text box uses.
  std::vector<uint8_t> bytes;  // 2048 texels a row
  // Texel offset (y * kOsdTexWidth + x) * 4; with 2048 texels a row, x = 1 and y = 2 give byte
  // 16388.
  const uint8_t* At(uint32_t x, uint32_t y) const { return &bytes[(size_t(y) * Presenter::kOsdTexWidth + x) * 4]; }
};

class PresenterOsdTest : public PresenterTest {
 protected:
  // Reads back the whole OSD texture; width and height mark the box within it.
  OsdBox Box() {
    OsdBox box;
    box.width = presenter_.osdTextWidth();
    box.height = presenter_.osdTextHeight();
    box.bytes = ReadBytes(presenter_.osdTexture());
    return box;
  }
  // Columns holding texels of exactly this premultiplied BGRA value.
  static std::vector<uint32_t> ColumnsOf(const OsdBox& box, std::array<uint8_t, 4> bgra) {
    std::vector<uint32_t> columns;
    for (uint32_t y = 0; y < box.height; ++y) {
      for (uint32_t x = 0; x < box.width; ++x) {
        if (std::equal(bgra.begin(), bgra.end(), box.At(x, y))) columns.push_back(x);
      }
    }
    return columns;
  }
};

TEST_F(PresenterOsdTest, BoxIsPremultipliedWithTheDimmerSecondPartOnTheRight) {
  // An overlay 720 high gives a box 32 texels high.
  ASSERT_TRUE(Init(true, ColorMode::Sdr, 256, 720));
  auto source = Source(8, 8, {1, 1, 1, 1});
  presenter_.SetOsdText("60|fps");
  presenter_.Present(source.Get(), 8, 8, true);
  ASSERT_TRUE(presenter_.osdValid());
  const OsdBox box = Box();
  ASSERT_EQ(32u, box.height);
  // Background: black at alpha 153, in the padding corner.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 153}), std::vector<uint8_t>(box.At(0, 0), box.At(0, 0) + 4));
  // The main text: RGB(6, 222, 7) stored BGRA at full alpha.
  const auto main = ColumnsOf(box, {7, 222, 6, 255});
  // RGB(6, 222, 7) at alpha 115, premultiplied: (3, 100, 3).
  const auto secondary = ColumnsOf(box, {3, 100, 3, 115});
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(secondary.empty());
  EXPECT_GE(*std::min_element(main.begin(), main.end()), 6u);  // the padding
  // Every secondary texel lies right of every main texel.
  EXPECT_GT(*std::min_element(secondary.begin(), secondary.end()), *std::max_element(main.begin(), main.end()));
  for (uint32_t y = 0; y < box.height; ++y) {
    for (uint32_t x = 0; x < box.width; ++x) {
      const uint8_t* t = box.At(x, y);
      // Premultiplied texels never have a colour channel above their alpha; alpha of at least 115
      // means no texel in the box is more transparent than the dimmer text.
      ASSERT_TRUE(t[0] <= t[3] && t[1] <= t[3] && t[2] <= t[3]) << "not premultiplied at " << x << "," << y;
      ASSERT_GE(t[3], 115) << x << "," << y;
    }
  }
}

TEST_F(PresenterOsdTest, BoxGrowsWithTheOverlayHeightAndIsCutAtTheTextureWidth) {
  struct Case {
    uint32_t height;
    uint32_t boxHeight;
  };
  auto source = Source(8, 8, {1, 1, 1, 1});
  // The box height rises with the overlay's height: 720 gives 32, 1440 gives 43 and 4000 gives 96.
  for (const Case& c : {Case{720, 32}, Case{1440, 43}, Case{4000, 96}}) {
    SCOPED_TRACE(c.height);
    ASSERT_TRUE(Init(true, ColorMode::Sdr, 16, c.height));
    presenter_.SetOsdText("60");
    presenter_.Present(source.Get(), 8, 8, true);
    EXPECT_EQ(c.boxHeight, presenter_.osdTextHeight());
    presenter_.Release();
  }
  ASSERT_TRUE(Init(true, ColorMode::Sdr, 16, 32));
  // 400 characters overflow the texture, so the box width stops at kOsdTexWidth.
  presenter_.SetOsdText(std::string(400, '8'));
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_EQ(Presenter::kOsdTexWidth, presenter_.osdTextWidth());
}

TEST_F(PresenterOsdTest, RenderedOnChangeOrOnceASecondAndHiddenByAnEmptyText) {
  ASSERT_TRUE(Init(true));
  auto source = Source(8, 8, {1, 1, 1, 1});
  // Each render of the text makes one DIB section, so the call count counts renders.
  auto renders = [] { return Calls("CreateDIBSection"); };
  // A zero result makes the first bitmap creation fail, so the first render counts as a call but
  // leaves the box invalid.
  AddFault("CreateDIBSection", 0, 1);
  presenter_.SetOsdText("60");
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_FALSE(presenter_.osdValid());  // the bitmap failed: tried again next time
  presenter_.Present(source.Get(), 8, 8, true);
  // Same text within the same second: no new render, so the count stays at 2.
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_TRUE(presenter_.osdValid());
  EXPECT_EQ(2u, renders());
  // One second of virtual time passes, enough to force the once-a-second render.
  winsim::World::Get().clock().WaitFor(1'000'000'000);
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_EQ(3u, renders());
  // An empty text hides the box without rendering; the count reaches 4 only when "60" is set
  // again.
  presenter_.SetOsdText("");
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_FALSE(presenter_.osdValid());
  presenter_.SetOsdText("60");
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_TRUE(presenter_.osdValid());
  EXPECT_EQ(4u, renders());
}

TEST_F(PresenterOsdTest, BoxIsBlendedOverTheFrameInSdrAndScRgb) {
  winsim::PresentRecord::Get().SetKeepPixels(true);
  struct Case {
    ColorMode mode;
    DXGI_FORMAT format;
    uint32_t background;  // black at alpha 153 over white, as seen
  };
  // sRGB 102 over SDR; over scRGB the blend is in linear light: 0.4 looks like sRGB 170.
  const Case cases[] = {{ColorMode::Sdr, DXGI_FORMAT_B8G8R8A8_UNORM, 102},
                        {ColorMode::HdrScRgb, DXGI_FORMAT_R16G16B16A16_FLOAT, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ColorModeName(c.mode));
    winsim::PresentRecord::Get().Clear();
    ASSERT_TRUE(Init(true, c.mode, 64, 32));
    auto white = Source(64, 32, {1, 1, 1, 1}, c.format);
    presenter_.SetOsdText("60");
    presenter_.Present(white.Get(), 64, 32, true);
    const OsdBox box = Box();
    const auto frame = Frames().at(0);
    // Pixel (0, 0) lies in the box's padding, where only the background covers the white frame.
    const uint32_t bg = frame.pixels.At(0, 0);
    EXPECT_NEAR(double(c.background), double(bg & 0xFF), 1.0);
    // The far corner lies outside the box and stays white.
    EXPECT_EQ(0xFFFFFFFFu, frame.pixels.At(63, 31));  // outside the box
    // A fully covered text texel shows the text colour in both modes: the scRGB path decodes the
    // sRGB texture before blending.
    const auto text = ColumnsOf(box, {7, 222, 6, 255});
    ASSERT_FALSE(text.empty());
    bool checked = false;
    for (uint32_t y = 0; y < box.height && !checked; ++y) {
      for (uint32_t x = 0; x < box.width && !checked; ++x) {
        // The first fully opaque texel with green 222 belongs to the main text.
        if (box.At(x, y)[3] != 255 || box.At(x, y)[1] != 222) continue;
        const uint32_t pixel = frame.pixels.At(int32_t(x), int32_t(y));
        // In the packed BGRA pixel, green is in bits 8-15 and red in bits 16-23.
        EXPECT_NEAR(222.0, double((pixel >> 8) & 0xFF), 1.0);
        EXPECT_NEAR(6.0, double((pixel >> 16) & 0xFF), 1.0);
        checked = true;
      }
    }
    EXPECT_TRUE(checked);
    presenter_.Release();
  }
}

// A frame of the overlay as the user sees it, with the frame-rate display over the captured image,
// written to overlay-osd.png in the test's working directory (build/tests under ctest) for people.
TEST_F(PresenterOsdTest, OverlayFrameWithTheDisplayIsWrittenAsAPicture) {
  // Pixels are kept so the shown frame can be written out.
  winsim::PresentRecord::Get().SetKeepPixels(true);
  winsim::PresentRecord::Get().Clear();
  ASSERT_TRUE(Init(true, ColorMode::Sdr, 640, 400));
  auto frame = Source(640, 400, {0.15f, 0.45f, 0.6f, 1});
  presenter_.SetOsdText("165|fps");
  presenter_.Present(frame.Get(), 640, 400, true);
  const auto shown = Frames().at(0);
  ASSERT_EQ(shown.pixels.width, 640);
  // Black at alpha 153 over the frame darkens it; the frame shows unchanged outside the box.
  EXPECT_LT(shown.pixels.At(0, 0) & 0xFF, shown.pixels.At(639, 399) & 0xFF);
  // Tightly packed 8-bit BGRA rows of 640 * 4 bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(shown.pixels.pixels.data());
  EXPECT_TRUE(testing_support::WritePng("overlay-osd.png", {bytes, 640, 400, 640 * 4, testing_support::PixelOrder::Bgra8},
                                        false));
}

// GDI objects must already be back to their count after the presents. COM objects and handles are
// compared only after the source, the presenter and the context's bindings are all gone.
TEST_F(PresenterTest, NothingStaysAliveAfterRelease) {
  const int64_t com = Live(winsim::LiveKind::ComObject);
  const int64_t handles = Live(winsim::LiveKind::KernelHandle);
  const int64_t gdi = Live(winsim::LiveKind::GdiObject);
  ASSERT_TRUE(Init(false));
  auto source = Source(8, 8, {1, 1, 1, 1});
  presenter_.SetOsdText("60|fps");
  presenter_.Present(source.Get(), 8, 8, true);
  presenter_.Resize(96, 48);
  presenter_.Present(source.Get(), 8, 8, true);
  EXPECT_EQ(gdi, Live(winsim::LiveKind::GdiObject));
  source.Reset();
  presenter_.Release();
  // The immediate context still holds the presenter's last bound resources; clearing it lets them
  // die before the count.
  context_->ClearState();
  EXPECT_EQ(com, Live(winsim::LiveKind::ComObject));
  EXPECT_EQ(handles, Live(winsim::LiveKind::KernelHandle));
}

}  // namespace
