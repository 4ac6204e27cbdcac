// Timeline events that change what the display hardware is: a monitor takes a new mode (every
// duplication of it is lost and a new one works in the new mode; the mode reads back through GDI,
// DXGI and the display configuration) and a GPU goes away (its devices are lost, the other GPU's
// are not).
#include <string>

#include "tests/winsim/gpu/GpuFixture.h"
#include "winsim/dxgi_duplication.h"
#include "winsim/dxgi_swapchain.h"
#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace gpu_test {
namespace {

// Two small monitors on GPU 0 and a second GPU that drives none; at 0.1 s the timeline acts. The
// one window (for swap chains) lies off both monitors, so that their desktops stand still.
winsim::Scene TimelineScene(const std::string& event) {
  return winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 64, 48], "refreshHz": 60}, {"rect": [64, 0, 128, 48], "refreshHz": 60}],
      "gpus": [{"monitors": [0, 1]}, {"description": "Second GPU"}],
      "windows": [{"hwnd": "0x100", "rect": [200, 200, 240, 240]}],
      "timeline": [)" + event + R"(]})",
                            "timeline");
}

class TimelineModeTest : public GpuFixture {
 protected:
  winsim::Scene MakeScene() const override { return scene_; }
  void SetUp() override {}  // each test starts its own scene
  void Start(const std::string& event) {
    scene_ = TimelineScene(event);
    GpuFixture::SetUp();
  }

  ComPtr<IDXGIAdapter1> Adapter(UINT index) {
    ComPtr<IDXGIFactory1> factory;
    EXPECT_EQ(S_OK, CreateDXGIFactory1(IID_PPV_ARGS(&factory)));
    ComPtr<IDXGIAdapter1> adapter;
    EXPECT_EQ(S_OK, factory->EnumAdapters1(index, &adapter));
    return adapter;
  }
  ComPtr<IDXGIOutput1> Output(UINT index) {
    ComPtr<IDXGIOutput> output;
    EXPECT_EQ(S_OK, Adapter(0)->EnumOutputs(index, &output));
    ComPtr<IDXGIOutput1> output1;
    if (output) {
      EXPECT_EQ(S_OK, output.As(&output1));
    }
    return output1;
  }
  // A duplication of output `index` whose first frame was taken and released.
  ComPtr<IDXGIOutputDuplication> DuplicatePastFirstFrame(UINT index) {
    ComPtr<IDXGIOutputDuplication> duplication;
    EXPECT_EQ(S_OK, Output(index)->DuplicateOutput(device_.Get(), &duplication));
    if (duplication) {
      EXPECT_EQ(S_OK, Acquire(duplication.Get(), 0, nullptr));
      EXPECT_EQ(S_OK, duplication->ReleaseFrame());
    }
    return duplication;
  }
  static HRESULT Acquire(IDXGIOutputDuplication* duplication, UINT timeoutMs, D3D11_TEXTURE2D_DESC* frameDesc) {
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    const HRESULT hr = duplication->AcquireNextFrame(timeoutMs, &info, &resource);
    ComPtr<ID3D11Texture2D> texture;
    if (resource && frameDesc) {
      EXPECT_EQ(S_OK, resource.As(&texture));
      texture->GetDesc(frameDesc);
    }
    return hr;
  }

  winsim::Scene scene_;
};

TEST_F(TimelineModeTest, ModeChangeLosesTheMonitorsDuplicationsAndANewOneUsesTheNewMode) {
  Start(R"({"at": 0.1, "kind": "changeMonitorMode", "monitor": 0, "width": 40, "height": 30, "refreshHz": 144})");
  auto lost = DuplicatePastFirstFrame(0);
  auto other = DuplicatePastFirstFrame(1);

  // The change comes while the duplication waits for the desktop.
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(lost.Get(), 500, nullptr));
  EXPECT_EQ(100'000'000, winsim::World::Get().clock().NowNs()) << "the wait ends at the change";
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(lost.Get(), 0, nullptr)) << "lost for good";
  EXPECT_EQ(DXGI_ERROR_WAIT_TIMEOUT, Acquire(other.Get(), 0, nullptr)) << "the other monitor is untouched";

  // The new mode, as each API reports it.
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(40u, mode.dmPelsWidth);
  EXPECT_EQ(30u, mode.dmPelsHeight);
  EXPECT_EQ(144u, mode.dmDisplayFrequency);
  DXGI_OUTPUT_DESC outputDesc;
  ASSERT_EQ(S_OK, Output(0)->GetDesc(&outputDesc));
  EXPECT_EQ(40, outputDesc.DesktopCoordinates.right);
  EXPECT_EQ(30, outputDesc.DesktopCoordinates.bottom);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoA(outputDesc.Monitor, &info));
  EXPECT_EQ(40, info.rcMonitor.right);

  // The device may duplicate the monitor again once the lost duplication is gone.
  lost.Reset();
  ComPtr<IDXGIOutputDuplication> fresh;
  ASSERT_EQ(S_OK, Output(0)->DuplicateOutput(device_.Get(), &fresh));
  DXGI_OUTDUPL_DESC desc;
  fresh->GetDesc(&desc);
  EXPECT_EQ(40u, desc.ModeDesc.Width);
  EXPECT_EQ(30u, desc.ModeDesc.Height);
  EXPECT_EQ(144u, desc.ModeDesc.RefreshRate.Numerator);
  D3D11_TEXTURE2D_DESC frame{};
  ASSERT_EQ(S_OK, Acquire(fresh.Get(), 0, &frame));
  EXPECT_EQ(40u, frame.Width) << "the compositor draws the new size";
  EXPECT_EQ(30u, frame.Height);
  EXPECT_EQ(S_OK, fresh->ReleaseFrame());
}

TEST_F(TimelineModeTest, RemovedGpuLosesItsDevicesOnly) {
  Start(R"({"at": 0.1, "kind": "removeDevice", "gpu": 0})");
  ComPtr<ID3D11Device> second;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  ASSERT_EQ(S_OK, D3D11CreateDevice(Adapter(1).Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                    D3D11_SDK_VERSION, &second, nullptr, nullptr));

  ComPtr<IDXGIFactory2> factory;
  ASSERT_EQ(S_OK, Adapter(0)->GetParent(IID_PPV_ARGS(&factory)));
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 32;
  desc.Height = 24;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  const HWND window = reinterpret_cast<HWND>(uintptr_t(0x100));
  ComPtr<IDXGISwapChain1> chain;
  ASSERT_EQ(S_OK, factory->CreateSwapChainForHwnd(device_.Get(), window, &desc, nullptr, nullptr, &chain));
  EXPECT_EQ(S_OK, chain->Present(0, 0));
  EXPECT_EQ(S_OK, device_->GetDeviceRemovedReason());

  Sleep(200);
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, device_->GetDeviceRemovedReason());
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, chain->Present(0, 0));
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, chain->ResizeBuffers(0, 48, 32, DXGI_FORMAT_UNKNOWN, 0));
  EXPECT_EQ(S_OK, second->GetDeviceRemovedReason()) << "a device on the other GPU works on";
}

TEST(TimelineModeSceneFileTest, RefusesIncompleteEvents) {
  const char* events[] = {
      R"({"at": 1, "kind": "changeMonitorMode", "monitor": 0, "width": 40, "height": 30})",
      R"({"at": 1, "kind": "changeMonitorMode", "monitor": 0, "height": 30, "refreshHz": 60})",
      R"({"at": 1, "kind": "changeMonitorMode", "monitor": 2, "width": 40, "height": 30, "refreshHz": 60})",
      R"({"at": 1, "kind": "removeDevice", "gpu": 2})",
  };
  for (const char* event : events) {
    EXPECT_THROW(TimelineScene(event), winsim::SceneError) << event;
  }
}

}  // namespace
}  // namespace gpu_test
