// Swap chains on the simulated display: DXGI's creation and resize rules, when presented frames
// are shown (vsync, tearing, the frame-latency waitable object), device loss, colour spaces per
// monitor, and the pixels the present record keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/dxgi_swapchain.h"
#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/PresentRecord.h"
#include "winsim/sim/World.h"

namespace gpu_test {
namespace {

// Must equal the hwnd of the scene window built in MakeScene.
const HWND kWindow = reinterpret_cast<HWND>(0x5000);
// Length of one refresh of the 60 Hz monitor, about 16.7 ms.
constexpr double kFrame = 1.0 / 60.0;

// A 64x32 flip-discard chain, the size of the test window, so a zero-size chain takes the same
// dimensions.
DXGI_SWAP_CHAIN_DESC1 ChainDesc(UINT bufferCount = 2, UINT flags = 0,
                                DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
  DXGI_SWAP_CHAIN_DESC1 d{};
  d.Width = 64;
  d.Height = 32;
  d.Format = format;
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = bufferCount;
  d.Scaling = DXGI_SCALING_STRETCH;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  d.Flags = flags;
  return d;
}

// Seconds on the simulated clock.
double Now() { return winsim::World::Get().clock().NowSeconds(); }
// Number of live objects of one kind the world tracks.
int64_t Live(winsim::LiveKind kind) { return winsim::World::Get().live().Count(kind); }

// One 60 Hz monitor (HDR when asked) and a window on it, whose swap chains the tests make.
class SwapChainTest : public GpuFixture {
 protected:
  // Derived fixtures set hdr_ and tearing_ in their constructors, which run before SetUp, so the
  // scene built here already sees them.
  winsim::Scene MakeScene() const override {
    winsim::Scene scene = GpuScene();
    scene.monitors[0].refreshHz = 60;
    scene.monitors[0].colorSpace = hdr_ ? 12 : 0;
    scene.gpus[0].tearingSupported = tearing_;
    winsim::SceneWindow window;
    window.hwnd = 0x5000;
    // 164 - 100 by 132 - 100 gives the 64x32 that zero-size chains must take.
    window.rect = {100, 100, 164, 132};
    scene.windows.push_back(window);
    return scene;
  }
  // The present record is shared across tests, so it is cleared and pixel keeping switched off.
  // The factory is the parent of device_'s adapter, so chains are made by the factory that owns
  // that device.
  void SetUp() override {
    GpuFixture::SetUp();
    winsim::PresentRecord::Get().Clear();
    winsim::PresentRecord::Get().SetKeepPixels(false);
    ComPtr<IDXGIDevice> dxgi;
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(S_OK, device_.As(&dxgi));
    ASSERT_EQ(S_OK, dxgi->GetAdapter(&adapter));
    ASSERT_EQ(S_OK, adapter->GetParent(IID_PPV_ARGS(&factory_)));
  }
  // The factory is released before the base fixture's teardown runs.
  void TearDown() override {
    factory_.Reset();
    GpuFixture::TearDown();
  }
  // ReleaseAndGetAddressOf drops any chain the pointer held first, so reusing one pointer frees
  // the window for the next chain.
  HRESULT Make(const DXGI_SWAP_CHAIN_DESC1& desc, ComPtr<IDXGISwapChain1>& chain) {
    return factory_->CreateSwapChainForHwnd(device_.Get(), kWindow, &desc, nullptr, nullptr, chain.ReleaseAndGetAddressOf());
  }
  // Returns null when creation fails; EXPECT because the helper returns a value.
  ComPtr<IDXGISwapChain3> MakeChain(const DXGI_SWAP_CHAIN_DESC1& desc) {
    ComPtr<IDXGISwapChain1> chain;
    EXPECT_EQ(S_OK, Make(desc, chain));
    ComPtr<IDXGISwapChain3> chain3;
    if (chain) {
      EXPECT_EQ(S_OK, chain.As(&chain3));
    }
    return chain3;
  }
  // Buffer 0 is the buffer the next Present shows in a flip-model chain, so clearing it sets the
  // next frame.
  void Clear(IDXGISwapChain1* chain, const Rgba& color) {
    ComPtr<ID3D11Texture2D> buffer;
    ASSERT_EQ(S_OK, chain->GetBuffer(0, IID_PPV_ARGS(&buffer)));
    auto rtv = Rtv(buffer.Get());
    context_->ClearRenderTargetView(rtv.Get(), color.data());
  }

  // Whether the monitor reports the HDR colour space value; set by SwapChainOnHdrMonitorTest.
  bool hdr_ = false;
  // Whether the GPU reports tearing support; cleared by SwapChainWithoutTearingTest.
  bool tearing_ = true;
  ComPtr<IDXGIFactory2> factory_;
};

class SwapChainWithoutTearingTest : public SwapChainTest {
 protected:
  SwapChainWithoutTearingTest() { tearing_ = false; }
};

class SwapChainOnHdrMonitorTest : public SwapChainTest {
 protected:
  SwapChainOnHdrMonitorTest() { hdr_ = true; }
};

// Each case changes one field of the default description; accepted ones must round-trip format and
// flags, refused ones must return INVALID_CALL, no chain and the named violation.
TEST_F(SwapChainTest, CreationFollowsTheFlipModelRules) {
  struct Case {
    const char* label;
    void (*change)(DXGI_SWAP_CHAIN_DESC1&);
    const char* violation;  // null: accepted
  };
  const Case cases[] = {
      {"two BGRA buffers", [](DXGI_SWAP_CHAIN_DESC1&) {}, nullptr},
      {"three FP16 buffers, tearing and waitable",
       [](DXGI_SWAP_CHAIN_DESC1& d) {
         d.BufferCount = 3;
         d.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
         d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING | DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
       },
       nullptr},
      {"one buffer", [](DXGI_SWAP_CHAIN_DESC1& d) { d.BufferCount = 1; }, "2 to 16 buffers"},
      {"seventeen buffers", [](DXGI_SWAP_CHAIN_DESC1& d) { d.BufferCount = 17; }, "2 to 16 buffers"},
      {"multisampled", [](DXGI_SWAP_CHAIN_DESC1& d) { d.SampleDesc.Count = 4; }, "multisampled"},
      {"R8 format", [](DXGI_SWAP_CHAIN_DESC1& d) { d.Format = DXGI_FORMAT_R8_UNORM; }, "not a flip-model format"},
      {"premultiplied alpha", [](DXGI_SWAP_CHAIN_DESC1& d) { d.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED; },
       "no alpha mode"},
      {"aspect-ratio stretch", [](DXGI_SWAP_CHAIN_DESC1& d) { d.Scaling = DXGI_SCALING_ASPECT_RATIO_STRETCH; },
       "composition"},
  };
  // chain is declared inside the loop, so an accepted chain is released before the next case
  // creates one for the same window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
    c.change(desc);
    ComPtr<IDXGISwapChain1> chain;
    const HRESULT hr = Make(desc, chain);
    if (!c.violation) {
      EXPECT_EQ(S_OK, hr);
      DXGI_SWAP_CHAIN_DESC1 got{};
      ASSERT_EQ(S_OK, chain->GetDesc1(&got));
      EXPECT_EQ(desc.Format, got.Format);
      EXPECT_EQ(desc.Flags, got.Flags);
    } else {
      EXPECT_EQ(DXGI_ERROR_INVALID_CALL, hr);
      EXPECT_EQ(nullptr, chain.Get());
      ExpectViolation(c.violation);
    }
  }
}

// Zero width and height take the window's 64x32. A second chain for the window is refused with
// E_ACCESSDENIED until the first is released.
TEST_F(SwapChainTest, AWindowHasOneSwapChainAndZeroSizesTakeItsSize) {
  DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
  desc.Width = desc.Height = 0;
  ComPtr<IDXGISwapChain1> first, second;
  ASSERT_EQ(S_OK, Make(desc, first));
  DXGI_SWAP_CHAIN_DESC1 got{};
  first->GetDesc1(&got);
  EXPECT_EQ(64u, got.Width);
  EXPECT_EQ(32u, got.Height);
  EXPECT_EQ(E_ACCESSDENIED, Make(desc, second));
  first.Reset();
  EXPECT_EQ(S_OK, Make(desc, second));
}

// With tearing_ false the ALLOW_TEARING flag must fail creation, while a plain chain for the same
// window still succeeds.
TEST_F(SwapChainWithoutTearingTest, TearingFlagIsRejectedWhereTheSystemCannotTear) {
  ComPtr<IDXGISwapChain1> chain;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, Make(ChainDesc(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING), chain));
  ExpectViolation("without tearing support");
  EXPECT_EQ(S_OK, Make(ChainDesc(2, 0), chain));
}

// ResizeBuffers is refused while a buffer reference is held, and refused when the flags differ
// from creation; with both put right it succeeds.
TEST_F(SwapChainTest, ResizeNeedsEveryBufferReferenceReleasedAndTheCreationFlags) {
  const UINT flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING | DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
  auto chain = MakeChain(ChainDesc(3, flags));
  ASSERT_TRUE(chain);
  ComPtr<ID3D11Texture2D> buffer;
  ASSERT_EQ(S_OK, chain->GetBuffer(0, IID_PPV_ARGS(&buffer)));
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->ResizeBuffers(0, 128, 64, DXGI_FORMAT_UNKNOWN, flags));
  ExpectViolation("holds references");
  buffer.Reset();
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->ResizeBuffers(0, 128, 64, DXGI_FORMAT_UNKNOWN, 0));
  ExpectViolation("must keep");
  // Count 0 and format UNKNOWN keep the chain's 3 buffers and format, as GetDesc1 confirms below.
  ASSERT_EQ(S_OK, chain->ResizeBuffers(0, 128, 64, DXGI_FORMAT_UNKNOWN, flags));

  DXGI_SWAP_CHAIN_DESC1 got{};
  chain->GetDesc1(&got);
  EXPECT_EQ(128u, got.Width);
  EXPECT_EQ(3u, got.BufferCount);
  EXPECT_EQ(flags, got.Flags);
  ASSERT_EQ(S_OK, chain->GetBuffer(0, IID_PPV_ARGS(&buffer)));
  D3D11_TEXTURE2D_DESC texture{};
  buffer->GetDesc(&texture);
  EXPECT_EQ(128u, texture.Width);
  EXPECT_EQ(64u, texture.Height);
  EXPECT_EQ(UINT(D3D11_BIND_RENDER_TARGET), texture.BindFlags & D3D11_BIND_RENDER_TARGET);
}

// ALLOW_TEARING is only valid with interval 0 on a chain created for tearing, and intervals above
// 4 are refused. Only the one valid present is recorded.
TEST_F(SwapChainTest, PresentRejectsTearingOutsideIntervalZeroOfATearingChain) {
  auto tearing = MakeChain(ChainDesc(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING));
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, tearing->Present(1, DXGI_PRESENT_ALLOW_TEARING));
  ExpectViolation("ALLOW_TEARING");
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, tearing->Present(5, 0));
  ExpectViolation("above 4");
  EXPECT_EQ(S_OK, tearing->Present(0, DXGI_PRESENT_ALLOW_TEARING));
  tearing.Reset();
  auto plain = MakeChain(ChainDesc());
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, plain->Present(0, DXGI_PRESENT_ALLOW_TEARING));
  ExpectViolation("ALLOW_TEARING");
  EXPECT_EQ(1u, winsim::PresentRecord::Get().Count());
}

// Latency 1 lets one frame wait at a time. Wait i ends at i * kFrame and frame i shows at (i + 1)
// * kFrame; for i = 2 that is 0.033 s and 0.05 s.
TEST_F(SwapChainTest, WaitableChainShowsABurstOnConsecutiveRefreshes) {
  auto chain = MakeChain(
      ChainDesc(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING | DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT));
  ASSERT_EQ(S_OK, chain->SetMaximumFrameLatency(1));
  HANDLE waitable = chain->GetFrameLatencyWaitableObject();
  ASSERT_NE(nullptr, waitable);
  std::vector<double> waitsEnded;
  for (int i = 0; i < 4; ++i) {
    // Times here are simulated; the wait ends when the clock reaches the previous frame's refresh.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(waitable, 1000));
    waitsEnded.push_back(Now());
    ASSERT_EQ(S_OK, chain->Present(1, 0));
  }
  const auto frames = winsim::PresentRecord::Get().Frames();
  ASSERT_EQ(4u, frames.size());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Each wait ends when the previous frame is on screen; each frame takes the next refresh.
    EXPECT_NEAR(i * kFrame, waitsEnded[size_t(i)], 1e-6);
    EXPECT_NEAR((i + 1) * kFrame, frames[size_t(i)].shownAt, 1e-6);
    EXPECT_EQ(1u, frames[size_t(i)].syncInterval);
    EXPECT_FALSE(frames[size_t(i)].torn);
    EXPECT_EQ(0, frames[size_t(i)].monitor);
  }
  // The caller owns the waitable handle and must close it.
  EXPECT_TRUE(CloseHandle(waitable));
}

// Three frames queue; the fourth Present blocks until the first shows at kFrame, so the clock
// reads kFrame after the loop. The fourth frame shows at 4 * kFrame, before the 0.1 s wait ends.
TEST_F(SwapChainTest, VsyncPresentBlocksWhenTheQueueIsFullAndIntervalZeroGoesAtOnce) {
  auto chain = MakeChain(ChainDesc(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING));
  // Without a waitable object three frames may wait for the display; the fourth present blocks
  // until the first is shown.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(S_OK, chain->Present(1, 0));
  EXPECT_NEAR(kFrame, Now(), 1e-6);
  winsim::World::Get().clock().WaitUntil(100'000'000);  // every queued frame is on screen by 0.1 s
  ASSERT_EQ(S_OK, chain->Present(0, DXGI_PRESENT_ALLOW_TEARING));
  ASSERT_EQ(S_OK, chain->Present(0, DXGI_PRESENT_ALLOW_TEARING));
  const auto frames = winsim::PresentRecord::Get().Frames();
  ASSERT_EQ(6u, frames.size());
  EXPECT_NEAR(4 * kFrame, frames[3].shownAt, 1e-6);
  // Interval 0 with ALLOW_TEARING shows the frame at the moment of Present, marked as torn.
  for (size_t i : {4u, 5u}) {
    EXPECT_DOUBLE_EQ(frames[i].presentedAt, frames[i].shownAt);
    EXPECT_NEAR(Now(), frames[i].shownAt, 1e-9);
    EXPECT_TRUE(frames[i].torn);
    EXPECT_EQ(UINT(DXGI_PRESENT_ALLOW_TEARING), frames[i].flags);
  }
}

// A chain without the waitable flag has no waitable object and refuses SetMaximumFrameLatency; a
// waitable chain refuses 0 and keeps 2.
TEST_F(SwapChainTest, LatencyRulesForWaitableAndPlainChains) {
  auto plain = MakeChain(ChainDesc());
  EXPECT_EQ(nullptr, plain->GetFrameLatencyWaitableObject());
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, plain->SetMaximumFrameLatency(1));
  ExpectViolation("without FRAME_LATENCY_WAITABLE_OBJECT");
  plain.Reset();
  auto waitable = MakeChain(ChainDesc(2, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT));
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, waitable->SetMaximumFrameLatency(0));
  ExpectViolation("SetMaximumFrameLatency(0)");
  UINT latency = 0;
  EXPECT_EQ(S_OK, waitable->SetMaximumFrameLatency(2));
  EXPECT_EQ(S_OK, waitable->GetMaximumFrameLatency(&latency));
  EXPECT_EQ(2u, latency);
}

// The injected fault makes every Present return the loss, and the device reports the same reason.
// No frame is recorded and the fixture's own device stays healthy.
TEST_F(SwapChainTest, LostDeviceFailsEveryLaterPresent) {
  for (HRESULT lost : {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET}) {
    SCOPED_TRACE(lost);
    // A device of its own for each kind of loss: a lost device stays lost.
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      &device, nullptr, nullptr));
    winsim::World::Get().faults().Add({"IDXGISwapChain::Present", lost, 0, 1});
    const DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
    ComPtr<IDXGISwapChain1> chain;
    // The chain is made on the local device, not device_, and is released at the end of the
    // iteration, freeing the window for the next one.
    ASSERT_EQ(S_OK, factory_->CreateSwapChainForHwnd(device.Get(), kWindow, &desc, nullptr, nullptr, &chain));
    EXPECT_EQ(lost, chain->Present(1, 0));
    EXPECT_EQ(lost, chain->Present(1, 0));
    EXPECT_EQ(lost, device->GetDeviceRemovedReason());
  }
  EXPECT_EQ(0u, winsim::PresentRecord::Get().Count());
  EXPECT_EQ(S_OK, device_->GetDeviceRemovedReason());
}

// On the SDR monitor of the default fixture a float chain cannot use linear scRGB, only the gamma
// 2.2 space.
TEST_F(SwapChainTest, ScRgbNeedsAFloatChainOnAnHdrMonitor) {
  auto chain = MakeChain(ChainDesc(2, 0, DXGI_FORMAT_R16G16B16A16_FLOAT));
  UINT support = 0;
  EXPECT_EQ(S_OK, chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support));
  EXPECT_EQ(0u, support);
  EXPECT_EQ(E_INVALIDARG, chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709));
  EXPECT_EQ(S_OK, chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, &support));
  EXPECT_EQ(UINT(DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT), support);
}

// On the HDR monitor the float chain takes all three colour spaces, while the 8-bit chain takes
// only the gamma 2.2 one; SetColorSpace1 must agree with CheckColorSpaceSupport.
TEST_F(SwapChainOnHdrMonitorTest, ColorSpacesOfferedPerFormat) {
  struct Case {
    DXGI_FORMAT format;
    DXGI_COLOR_SPACE_TYPE colorSpace;
    bool supported;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, true},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, true},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatLabel(c.format) + " colour space " + std::to_string(int(c.colorSpace)));
    auto chain = MakeChain(ChainDesc(2, 0, c.format));
    UINT support = 0;
    EXPECT_EQ(S_OK, chain->CheckColorSpaceSupport(c.colorSpace, &support));
    EXPECT_EQ(c.supported, support == DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT);
    EXPECT_EQ(c.supported ? S_OK : E_INVALIDARG, chain->SetColorSpace1(c.colorSpace));
  }
}

// Kept pixels pack as 0xAARRGGBB whatever the buffer format: red clear gives 0xFFFF0000 and blue
// 0xFF0000FF. For the float case, 0.5 gives BC red, 4.0 clips to FF green and 0 gives 00 blue.
TEST_F(SwapChainTest, RecordKeepsThePixelsAsShownInsideTheWindowRegion) {
  winsim::PresentRecord::Get().SetKeepPixels(true);
  struct Case {
    DXGI_FORMAT format;
    Rgba clear;
    uint32_t pixel;
  };
  const Case cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.0f, 0.0f, 1.0f}, 0xFFFF0000u},
      {DXGI_FORMAT_R8G8B8A8_UNORM, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFF0000FFu},
      // scRGB: 1.0 is SDR white; linear 0.5 looks like sRGB 188; above 1.0 clips.
      {DXGI_FORMAT_R16G16B16A16_FLOAT, {0.5f, 4.0f, 0.0f, 1.0f}, 0xFFBCFF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatLabel(c.format));
    winsim::PresentRecord::Get().Clear();
    auto chain = MakeChain(ChainDesc(2, 0, c.format));
    Clear(chain.Get(), c.clear);
    ASSERT_EQ(S_OK, chain->Present(1, 0));
    const auto frames = winsim::PresentRecord::Get().Frames();
    ASSERT_EQ(1u, frames.size());
    // The kept image is as wide as the 64-texel chain.
    ASSERT_EQ(64, frames[0].pixels.width);
    EXPECT_EQ(c.pixel, frames[0].pixels.At(0, 0));
    EXPECT_EQ(c.pixel, frames[0].pixels.At(63, 31));
  }
  {
    auto& desktop = winsim::World::Get().desktop();
    std::lock_guard lock(desktop.mutex());
    // A region of x 0..32 leaves column 32 onwards outside, where kept pixels must be 0.
    desktop.Find(kWindow)->region = winsim::SceneRect{0, 0, 32, 32};
  }
  winsim::PresentRecord::Get().Clear();
  auto chain = MakeChain(ChainDesc());
  Clear(chain.Get(), {0.0f, 1.0f, 0.0f, 1.0f});
  ASSERT_EQ(S_OK, chain->Present(0, 0));
  const auto frame = winsim::PresentRecord::Get().Frames().at(0);
  EXPECT_EQ(0xFF00FF00u, frame.pixels.At(31, 10));
  EXPECT_EQ(0u, frame.pixels.At(32, 10));
}

// Counts live COM objects and kernel handles, then creates, presents, resizes and releases a
// chain; both counts must return to where they started.
TEST_F(SwapChainTest, NothingStaysAliveAfterRelease) {
  const int64_t comBefore = Live(winsim::LiveKind::ComObject);
  const int64_t handlesBefore = Live(winsim::LiveKind::KernelHandle);
  {
    auto chain = MakeChain(
        ChainDesc(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING | DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT));
    HANDLE waitable = chain->GetFrameLatencyWaitableObject();
    Clear(chain.Get(), {0, 0, 0, 1});
    ASSERT_EQ(S_OK, chain->Present(1, 0));
    ASSERT_EQ(S_OK, chain->ResizeBuffers(0, 16, 16, DXGI_FORMAT_UNKNOWN,
                                         DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING |
                                             DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT));
    // The waitable handle is the caller's to close; left open it would stay counted.
    EXPECT_TRUE(CloseHandle(waitable));
  }
  // Drops any references the context's state holds, so only objects kept alive elsewhere remain
  // counted.
  context_->ClearState();
  EXPECT_EQ(comBefore, Live(winsim::LiveKind::ComObject));
  EXPECT_EQ(handlesBefore, Live(winsim::LiveKind::KernelHandle));
}

}  // namespace
}  // namespace gpu_test
