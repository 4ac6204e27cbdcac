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

  // Drains the frame pool and delivers the newest frame, cropped; null when none waited, when in
  // monitor capture the client area is off the monitor, or after a WinRT error (see
  // OnPollingError). A null result waits a millisecond first and leaves no frame held.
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
  // Capture of the top-level `window`, cropped to `cropWindow`'s client area. False when the
  // system refuses the window (after the capture diagnostics) or the capture cannot start.
  bool InitWindowCapture(HWND window);
  // Capture of the monitor nearest to `window`, cropped to the client area of `cropWindow` (or
  // of `window`); the parts of the client area off the monitor stay opaque black.
  bool InitMonitorCapture(HWND window);
  // The frame pool for frames of `frameW` x `frameH` and a started capture session on the item.
  // Raises the WinRT error of the call that failed.
  void StartCaptureSession(int32_t frameW, int32_t frameH);
  // After a content-size change the pool is re-created for frames of the new size; `line` is the
  // INFO line that reports it. Raises the WinRT error of Recreate.
  void FollowContentSize(uint32_t contentW, uint32_t contentH, const char* line);
  // The output texture (and in monitor capture its view) at `width` x `height`, made when missing
  // or of another size.
  HRESULT EnsureOutputTexture();
  // The output takes a new size: `resized` says whether it changed; false when the texture
  // cannot be made at it (the next frame tries again).
  bool FitOutput(uint32_t newWidth, uint32_t newHeight, bool* resized);
  // Copy `frameTexture` (tw x th) into the output; false when the client area lies outside it.
  bool CopyWindowFrame(ID3D11Texture2D* frameTexture, uint32_t tw, uint32_t th);
  bool CopyMonitorFrame(ID3D11Texture2D* frameTexture, uint32_t tw, uint32_t th);
  // The window whose client area is delivered now: the crop window while it exists.
  HWND ClientWindow() const;
  // Closes the retained frame, giving its buffer back to the pool; a failing close counts as a
  // polling error.
  void CloseRetainedFrame();
  // A WinRT error raised while polling: the frame is skipped. When errors keep coming for a
  // second with no frame delivered in between, the session ends (`running` is cleared), as it
  // does when Desktop Duplication cannot be recovered.
  void OnPollingError(const char* call, HRESULT hr);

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
  // The current run of polling errors: when it began and when its latest error came (tick
  // counts); none while `pollErrorRun` is false.
  bool pollErrorRun = false;
  uint64_t pollErrorSinceMs = 0;
  uint64_t pollErrorLastMs = 0;
};
