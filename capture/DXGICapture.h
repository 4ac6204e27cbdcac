// Desktop Duplication of one output, cropped to the target window: the frame source the session
// tries first. It decides the colour mode from the output's HDR state, keeps the capture region
// on the target's frame bounds, tells real changes of the region from changes elsewhere on the
// desktop, turns frames of rotated displays upright, and rebuilds a lost duplication on its own.
// Main thread only.
#pragma once

#include <cstdint>

#include "capture/FrameDiffHash.h"
#include "capture/ICapture.h"
#include "capture/RotateCrop.h"
#include "platform/platform.h"

// What the output's description says about HDR. Any failure to read it means SDR.
struct HdrInfo {
  bool isHdr = false;
  ColorMode colorMode = ColorMode::Sdr;
  uint32_t colorSpace = 0;  // DXGI_COLOR_SPACE_TYPE
  float maxLuminance = 80.0f;
  float minLuminance = 0.0f;
  float maxFullFrameLuminance = 80.0f;
  bool valid = false;  // the output description was read
};

class DXGICapture : public ICapture {
 public:
  DXGICapture();
  ~DXGICapture() override;
  DXGICapture(const DXGICapture&) = delete;
  DXGICapture& operator=(const DXGICapture&) = delete;

  // Duplicates output `outputIndex` of the adapter behind `device`; the frames live on `device`.
  // False, after an ERROR line, when the output or its duplication cannot be had; the caller then
  // destroys the object.
  bool Init(ID3D11Device* device, uint32_t outputIndex);
  // The window whose frame bounds are captured; null captures the whole output.
  void SetTargetWindow(HWND window);
  // Dual-device mode: frames go from the capture GPU through `staging` (on the capture device)
  // into `target` (on the generation device), which AcquireFrame then returns. The object keeps
  // its own references and re-creates both textures when the region's size changes.
  void AttachBridge(ID3D11Texture2D* staging, ID3D11Texture2D* target, ID3D11DeviceContext* captureContext,
                    ID3D11DeviceContext* renderContext);

  // Reads the output's HDR state; never fails (SDR when anything is missing).
  static HdrInfo DetectHdr(IDXGIOutput* output);

  ID3D11Texture2D* AcquireFrame(int64_t* timestamp) override;
  void ReleaseFrame() override;
  void Shutdown() override;
  uint32_t GetWidth() override { return region.width; }
  uint32_t GetHeight() override { return region.height; }
  bool IsTargetAlive() override;
  bool HasNewFrame() override { return hasNewFrame; }
  const CaptureRegion* GetRegion() override { return &region; }
  bool NeedsMonitorClip() override { return true; }
  uint32_t GetAccumulatedFrames() override { return accumulatedFrames; }
  bool IsDuplicateFrame() override { return hash.IsDuplicate(); }
  ColorMode GetColorMode() override { return hdr.colorMode; }

 private:
  // Set-up, and the rebuild step of recovery: a fresh duplication of output `index`.
  bool InitDuplication(uint32_t index);
  // DuplicateOutput1 with the frame format, else the legacy DuplicateOutput; the diagnostics of a
  // failure of both go to the log.
  bool DuplicateWithFormat(IDXGIOutput* output, uint32_t index, HMONITOR monitor);
  // Takes the display's rotation from the new duplication; a rotated display needs the
  // rotate-crop shaders.
  void HandOffRotation();
  // The region follows the target's frame bounds; a window of no size keeps the last region.
  void UpdateRegionFromWindow();

  // The region of the desktop changed in this frame (dirty or move rectangles touch it).
  bool RegionTouchedByFrame();
  bool EnsureCroppedTexture();
  HRESULT EnsureCroppedRtv();
  // Copies the part of the region on the output; the rest of the frame is opaque black.
  bool CropCopy(ID3D11Texture2D* desktopTexture);
  bool DoRotateCropBlit(ID3D11Texture2D* desktopTexture);
  // The frame moved to the generation device; null when the bridge textures cannot follow the
  // region's size.
  ID3D11Texture2D* CopyThroughBridge();
  bool EnsureBridgeSize();

  // A warning per error, the same error at most once a second (marked " [throttled]").
  void LogAcquireError(HRESULT hr);
  // Up to three fresh duplications after 0, 200 and 800 ms; after the third failure the session
  // ends (`running` is cleared).
  bool RebuildDuplication(const char* reason);
  // Releases a held frame and clears the held flag.
  void ReleaseHeldFrame();
  DXGI_FORMAT FrameFormat() const;

  Microsoft::WRL::ComPtr<ID3D11Device> device;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  Microsoft::WRL::ComPtr<IDXGIOutputDuplication> duplication;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> croppedTexture;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> croppedRtv;
  FrameDiffHash hash{FrameDiffHash::Owner::DesktopDuplication};
  HWND targetWindow = nullptr;
  CaptureRegion region;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  int32_t outputLeft = 0;
  int32_t outputTop = 0;
  bool frameHeld = false;
  bool hasNewFrame = false;
  uint32_t accumulatedFrames = 1;
  uint32_t outputIndex = 0;
  uint32_t rotation = DXGI_MODE_ROTATION_IDENTITY;
  RotateCrop rotateCrop;
  HRESULT lastErrorHr = 0;
  uint64_t lastErrorTick = 0;
  bool warnedRotateCrop = false;
  uint32_t invalidCallCount = 0;
  HdrInfo hdr;
  // The colour mode is fixed once the first duplication exists: a rebuild asks for the same
  // frames, so that the textures downstream keep fitting.
  bool colorModeFixed = false;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> bridgeStaging;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> bridgeTarget;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> bridgeCaptureContext;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> bridgeRenderContext;
};
