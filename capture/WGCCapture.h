// Windows.Graphics.Capture of the target window: the top-level window is captured and each frame
// cropped to the client area of the window that really shows the content (a render child, or the
// target itself). When the system refuses to capture the window, the monitor showing it is
// captured instead and the window's client area copied out of it, black where it leaves the
// monitor. SDR frames only. Main thread only; the thread enters a single-threaded apartment.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/FrameDiffHash.h"
#include "capture/ICapture.h"
#include "platform/platform.h"

// The WinRT objects of a running capture; defined where the projection is included.
struct WgcObjects;

class WGCCapture : public ICapture {
 public:
  WGCCapture();
  ~WGCCapture() override;
  WGCCapture(const WGCCapture&) = delete;
  WGCCapture& operator=(const WGCCapture&) = delete;

  // Starts window capture of `targetWindow`'s top-level window, or monitor capture when that is
  // refused. False, after an ERROR line, when neither starts; the caller then destroys the object.
  bool Init(ID3D11Device* device, HWND targetWindow);

  // The largest visible descendant of `frame` in the same process with a client area of at least
  // 64 x 64; the first enumerated wins a tie. Null when none qualifies.
  static HWND PickRenderChild(HWND frame);

  ID3D11Texture2D* AcquireFrame(int64_t* timestamp) override;
  void ReleaseFrame() override;
  void Shutdown() override;
  uint32_t GetWidth() override { return width; }
  uint32_t GetHeight() override { return height; }
  bool IsTargetAlive() override;
  bool HasNewFrame() override { return hasNewFrame; }
  const CaptureRegion* GetRegion() override { return &region; }
  bool NeedsMonitorClip() override { return monitorMode; }
  uint32_t GetAccumulatedFrames() override { return accumulatedFrames; }
  bool IsDuplicateFrame() override { return hash.IsDuplicate(); }
  ColorMode GetColorMode() override { return ColorMode::Sdr; }

 private:
  bool InitWindowCapture(HWND window);
  bool InitMonitorCapture(HWND window);

  Microsoft::WRL::ComPtr<ID3D11Device> device;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> outputTexture;
  HWND targetWindow = nullptr;
  HWND cropWindow = nullptr;
  HWND captureWindow = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  CaptureRegion region;
  bool hasNewFrame = false;
  bool initialised = false;
  bool monitorMode = false;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;
  int32_t cropX = 0;
  int32_t cropY = 0;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> outputRtv;
  int32_t copyDest[4] = {0, 0, 0, 0};
  bool needsClear = true;
  FrameDiffHash hash{FrameDiffHash::Owner::WindowsGraphicsCapture};
  uint32_t accumulatedFrames = 0;
  std::unique_ptr<WgcObjects> winrt;
};
