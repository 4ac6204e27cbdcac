/*
 * Captures one adapter output through DXGI Desktop Duplication and hands out a texture cropped to
 * a region, normally the target window's rectangle in output coordinates. Init binds the device
 * and output and builds the duplication through InitDuplication, DuplicateWithFormat and
 * HandOffRotation. AcquireFrame then runs once per tick: it refreshes the region, acquires an
 * image, crops or rotate-crops it into croppedTexture, hashes new content, and optionally copies
 * the result through a cross-adapter bridge. The acquired desktop frame stays held until
 * ReleaseFrame. Access loss and repeated invalid calls go to RebuildDuplication, which retries
 * with backoff and clears gApp.running when every attempt fails.
 */
#include "capture/DXGICapture.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/AppGlobals.h"
#include "app/HandleText.h"
#include "app/Logger.h"
#include "capture/CapDiag.h"

using Microsoft::WRL::ComPtr;

namespace {

// About one 60 Hz frame. A timeout returns null and leaves no frame held.
constexpr UINT kAcquireTimeoutMs = 16;
constexpr UINT kDirtyRectBufferBytes = 4096;  // 256 RECTs
constexpr UINT kMoveRectBufferBytes = 1536;   // 64 DXGI_OUTDUPL_MOVE_RECTs
constexpr uint64_t kErrorLogIntervalMs = 1000;
constexpr int kRebuildAttempts = 3;
// The waits before attempts 1 to 3. Their sum, 0 + 200 + 800 = 1000, matches kRebuildTotalWaitMs,
// which is used only in the final error line.
constexpr DWORD kRebuildWaitsMs[kRebuildAttempts] = {0, 200, 800};
constexpr DWORD kRebuildTotalWaitMs = 1000;
// Opaque black, written into every part of the region that lies outside the output.
constexpr FLOAT kUncoveredColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

const char* ColorSpaceName(uint32_t colorSpace) {
  switch (colorSpace) {
    case DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709:
      return "sRGB(SDR G2.2/P709)";
    case DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709:
      return "scRGB(linear/P709)";
    case DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020:
      return "HDR10(PQ/P2020)";
    case DXGI_COLOR_SPACE_RGB_STUDIO_G2084_NONE_P2020:
      return "HDR10-studio(PQ/P2020)";
    default:
      return "other";
  }
}

// A half-open overlap test in output coordinates; the right and bottom edges are formed in 64 bits
// so x + width cannot overflow. Shared edges do not count: a region at x = 100 with width 50
// covers [100,150), so a rectangle with left = 150 misses it.
bool RectTouchesRegion(const RECT& rect, const CaptureRegion& region) {
  const int64_t right = int64_t(region.x) + region.width;
  const int64_t bottom = int64_t(region.y) + region.height;
  return rect.right > region.x && rect.left < right && rect.bottom > region.y && rect.top < bottom;
}

// Both identity and unspecified count as upright; every other value sends frames through the
// rotate-crop path.
bool IsRotated(uint32_t rotation) {
  return rotation != DXGI_MODE_ROTATION_UNSPECIFIED && rotation != DXGI_MODE_ROTATION_IDENTITY;
}

}  // namespace

DXGICapture::DXGICapture() = default;

DXGICapture::~DXGICapture() { Shutdown(); }

// Expects a non-null device; its immediate context becomes the context for every copy and clear.
// The output origin is zeroed here and then filled by InitDuplication.
bool DXGICapture::Init(ID3D11Device* newDevice, uint32_t index) {
  device = newDevice;
  context.Reset();
  device->GetImmediateContext(context.GetAddressOf());
  outputIndex = index;
  outputLeft = 0;
  outputTop = 0;
  return InitDuplication(index);
}

// A null window selects the whole output. A real window's rectangle is converted using the output
// origin set by InitDuplication, so Init must run first for the region to be placed correctly.
void DXGICapture::SetTargetWindow(HWND window) {
  targetWindow = window;
  if (!window) {
    region = CaptureRegion{0, 0, outputWidth, outputHeight};
    return;
  }
  UpdateRegionFromWindow();
  LogInfo("Capture target: HWND=0x%s, region=(%d,%d %ux%u)", FormatHandle(window).digits, region.x, region.y,
          region.width, region.height);
}

// AcquireFrame uses the bridge only when all four are non-null; any null keeps frames on the
// capture device.
void DXGICapture::AttachBridge(ID3D11Texture2D* staging, ID3D11Texture2D* target, ID3D11DeviceContext* captureContext,
                               ID3D11DeviceContext* renderContext) {
  bridgeStaging = staging;
  bridgeTarget = target;
  bridgeCaptureContext = captureContext;
  bridgeRenderContext = renderContext;
}

// One format is shared by the duplication request, croppedTexture and the hash: half-float for
// scRGB HDR, BGRA8 otherwise.
DXGI_FORMAT DXGICapture::FrameFormat() const {
  return hdr.colorMode == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
}

// Walks from the device to its adapter and then to output `index`, so the output must belong to
// the device's adapter. Every failure returns with duplication reset, and AcquireFrame then
// returns null until a rebuild succeeds.
bool DXGICapture::InitDuplication(uint32_t index) {
  duplication.Reset();
  ComPtr<IDXGIDevice> dxgiDevice;
  HRESULT hr = device.As(&dxgiDevice);
  if (FAILED(hr)) {
    LogError("QI IDXGIDevice failed: 0x%08X", unsigned(hr));
    return false;
  }
  ComPtr<IDXGIAdapter> adapter;
  hr = dxgiDevice->GetAdapter(adapter.GetAddressOf());
  if (FAILED(hr)) {
    LogError("GetAdapter failed: 0x%08X", unsigned(hr));
    return false;
  }
  ComPtr<IDXGIOutput> output;
  hr = adapter->EnumOutputs(index, output.GetAddressOf());
  if (FAILED(hr)) {
    LogError("EnumOutputs(%u) failed: 0x%08X", index, unsigned(hr));
    return false;
  }
  DXGI_OUTPUT_DESC desc = {};
  hr = output->GetDesc(&desc);
  if (FAILED(hr)) {
    LogError("IDXGIOutput::GetDesc failed: 0x%08X", unsigned(hr));
    return false;
  }
  const RECT& bounds = desc.DesktopCoordinates;
  outputWidth = uint32_t(bounds.right - bounds.left);
  outputHeight = uint32_t(bounds.bottom - bounds.top);
  outputLeft = int32_t(bounds.left);
  outputTop = int32_t(bounds.top);
  LogInfo("Output %u: %ux%u at (%d,%d)", index, outputWidth, outputHeight, outputLeft, outputTop);

  // On the first build colorModeFixed is false, so the detected mode is adopted. On a rebuild the
  // established mode survives, for example after HDR was toggled, while the other HDR fields
  // refresh.
  const HdrInfo detected = DetectHdr(output.Get());
  const ColorMode established = hdr.colorMode;
  hdr = detected;
  if (colorModeFixed) hdr.colorMode = established;
  LogInfo("[HDR] capture ColorMode = %s", ColorModeName(hdr.colorMode));
  if (!targetWindow) region = CaptureRegion{0, 0, outputWidth, outputHeight};

  if (!DuplicateWithFormat(output.Get(), index, desc.Monitor)) return false;
  // Set only after a successful build, so a failed first attempt can still adopt a newly detected
  // mode on the next one.
  colorModeFixed = true;
  HandOffRotation();
  return true;
}

// Prefers DuplicateOutput1 with the single FrameFormat, which can deliver half-float frames. If
// IDXGIOutput5 is missing or that call fails, it falls back to DuplicateOutput. The full
// diagnostic block is written only when the fallback also fails.
bool DXGICapture::DuplicateWithFormat(IDXGIOutput* output, uint32_t index, HMONITOR monitor) {
  ComPtr<IDXGIOutput5> output5;
  if (SUCCEEDED(output->QueryInterface(IID_PPV_ARGS(&output5)))) {
    const DXGI_FORMAT format = FrameFormat();
    const HRESULT hr = output5->DuplicateOutput1(device.Get(), 0, 1, &format, duplication.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) {
      LogInfo("Desktop Duplication via IDXGIOutput5::DuplicateOutput1 (fmt=%d)", int(format));
      return true;
    }
    LogWarn("DuplicateOutput1 failed: 0x%08X (%s), falling back to DuplicateOutput", unsigned(hr), DxgiErrorName(hr));
  }
  ComPtr<IDXGIOutput1> output1;
  HRESULT hr = output->QueryInterface(IID_PPV_ARGS(&output1));
  if (FAILED(hr)) {
    LogError("QI IDXGIOutput1 failed: 0x%08X", unsigned(hr));
    return false;
  }
  hr = output1->DuplicateOutput(device.Get(), duplication.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    LogError("DuplicateOutput failed: 0x%08X (%s)", unsigned(hr), DxgiErrorName(hr));
    CapDiag::LogDuplicationFailureDiagnostics(index, monitor, targetWindow);
    return false;
  }
  LogInfo("Desktop Duplication via IDXGIOutput1::DuplicateOutput");
  if (hdr.colorMode == ColorMode::HdrScRgb) {
    // The legacy duplication hands out 8-bit desktop images only.
    if (colorModeFixed) {
      // A rebuild must keep delivering the frames the pipeline was built for.
      LogError("[HDR] DuplicateOutput delivers 8-bit frames, this capture delivers HDR_scRGB \u2014 rebuild attempt "
               "fails");
      duplication.Reset();
      return false;
    }
    // On a first build the capture simply downgrades to SDR, and InitDuplication then fixes that
    // mode for later rebuilds.
    hdr.colorMode = ColorMode::Sdr;
    LogInfo("[HDR] DuplicateOutput delivers 8-bit frames \u2014 capture ColorMode = SDR");
  }
  return true;
}

// Reads the rotation from the duplication description and prepares the rotate-crop shaders only
// when the output is rotated. A shader failure is logged but does not fail the build;
// DoRotateCropBlit tries the shaders again on every frame.
void DXGICapture::HandOffRotation() {
  DXGI_OUTDUPL_DESC desc = {};
  duplication->GetDesc(&desc);
  rotation = uint32_t(desc.Rotation);
  LogInfo("Duplication rotation=%d (logical %ux%u)", int(rotation), outputWidth, outputHeight);
  if (!IsRotated(rotation)) return;
  LogInfo("Display rotation detected \u2014 enabling GPU rotate-crop path");
  if (!rotateCrop.EnsureRotateCropShaders(device.Get())) {
    LogError("Rotate-crop shader init failed \u2014 captured image will be misoriented on this rotated display");
  }
}

// Each failure returns the default HdrInfo untouched, and valid becomes true only after GetDesc1
// succeeds. In every case the caller still decides whether to keep the resulting colour mode.
HdrInfo DXGICapture::DetectHdr(IDXGIOutput* output) {
  HdrInfo info;
  if (!output) {
    LogWarn("[HDR] DetectHdr: null output, assume SDR");
    return info;
  }
  ComPtr<IDXGIOutput6> output6;
  HRESULT hr = output->QueryInterface(IID_PPV_ARGS(&output6));
  if (FAILED(hr)) {
    LogInfo("[HDR] IDXGIOutput6 unavailable (0x%08X), treat as SDR", unsigned(hr));
    return info;
  }
  DXGI_OUTPUT_DESC1 desc = {};
  hr = output6->GetDesc1(&desc);
  if (FAILED(hr)) {
    LogWarn("[HDR] GetDesc1 failed (0x%08X), assume SDR", unsigned(hr));
    return info;
  }
  info.valid = true;
  info.colorSpace = uint32_t(desc.ColorSpace);
  info.maxLuminance = desc.MaxLuminance;
  info.minLuminance = desc.MinLuminance;
  info.maxFullFrameLuminance = desc.MaxFullFrameLuminance;
  // Only an HDR10 desktop counts: on any other colour space, scRGB included, the duplication's
  // 8-bit image is what the user sees.
  if (desc.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) {
    info.isHdr = true;
    info.colorMode = ColorMode::HdrScRgb;
  }
  LogInfo("[HDR] desktop colorSpace=%s -> %s | luminance max=%.0f maxFF=%.0f min=%.4f nits | bitsPerColor=%u",
          ColorSpaceName(info.colorSpace), info.isHdr ? "HDR ON" : "SDR", double(info.maxLuminance),
          double(info.maxFullFrameLuminance), double(info.minLuminance), unsigned(desc.BitsPerColor));
  return info;
}

// Prefers the DWM extended frame bounds and falls back to GetWindowRect; when both fail, the
// previous region stays. Desktop coordinates become output coordinates: a window at desktop x 2020
// on an output whose left edge is at 1920 gives region x 100. The region may be negative or reach
// past the output; CropCopy clips it.
void DXGICapture::UpdateRegionFromWindow() {
  if (!targetWindow || !IsWindow(targetWindow)) return;
  RECT rect = {};
  if (FAILED(DwmGetWindowAttribute(targetWindow, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect)) &&
      !GetWindowRect(targetWindow, &rect)) {
    return;
  }
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  // A minimised or collapsing window keeps the last region: the frame size stays usable.
  if (width < 1 || height < 1) return;
  region = CaptureRegion{int32_t(rect.left - outputLeft), int32_t(rect.top - outputTop), uint32_t(width),
                         uint32_t(height)};
}

// Without a target the whole output is captured, so there is always something alive to capture.
bool DXGICapture::IsTargetAlive() { return !targetWindow || IsWindow(targetWindow); }

// Returns null for no duplication, an empty region, a timeout or any failure; on success it
// returns croppedTexture or bridgeTarget, both owned by this object. On a successful return the
// desktop frame is still held. On the paths after acquisition, each failure releases the frame
// first, so the next AcquireNextFrame does not meet a frame that is still held.
ID3D11Texture2D* DXGICapture::AcquireFrame(int64_t* timestamp) {
  if (!duplication) return nullptr;
  if (targetWindow) UpdateRegionFromWindow();
  if (region.width == 0 || region.height == 0) return nullptr;

  DXGI_OUTDUPL_FRAME_INFO info = {};
  ComPtr<IDXGIResource> resource;
  const HRESULT hr = duplication->AcquireNextFrame(kAcquireTimeoutMs, &info, resource.GetAddressOf());
  // No new desktop image within 16 ms. Nothing is held, so there is nothing to release.
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) return nullptr;
  if (hr == DXGI_ERROR_ACCESS_LOST) {
    RebuildDuplication("ACCESS_LOST");
    return nullptr;
  }
  if (hr == DXGI_ERROR_INVALID_CALL) {
    ++invalidCallCount;
    LogAcquireError(hr);
    if (invalidCallCount == 1) {
      // A frame may be held that we do not know of; letting it go is harmless when none is.
      duplication->ReleaseFrame();
      frameHeld = false;
      LogWarn("AcquireNextFrame INVALID_CALL \u2014 lenient ReleaseFrame, will retry next tick");
      return nullptr;
    }
    LogWarn("AcquireNextFrame INVALID_CALL persists (%u consecutive) \u2014 falling back to duplication rebuild",
            invalidCallCount);
    RebuildDuplication("INVALID_CALL persists");
    return nullptr;
  }
  if (FAILED(hr)) {
    LogAcquireError(hr);
    return nullptr;
  }

  frameHeld = true;
  // A zero present time means only the pointer changed, not the desktop image.
  hasNewFrame = info.LastPresentTime.QuadPart != 0;
  invalidCallCount = 0;
  // A count of 0 reads as 1; three presents since the last acquire give 3.
  accumulatedFrames = info.AccumulatedFrames != 0 ? info.AccumulatedFrames : 1;
  // On a rotated display the rectangles are in scan-out coordinates, which the region is not.
  if (!IsRotated(rotation) && hasNewFrame && targetWindow && !RegionTouchedByFrame()) {
    // A change elsewhere on the desktop, such as a clock outside the window, leaves this frame
    // marked as not new, with zero accumulated frames.
    hasNewFrame = false;
    accumulatedFrames = 0;
  }
  if (timestamp) {
    LARGE_INTEGER now = {};
    // The stamp is the performance counter read when the acquire returned, not the desktop's
    // present time.
    QueryPerformanceCounter(&now);
    *timestamp = now.QuadPart;
  }

  ComPtr<ID3D11Texture2D> desktopTexture;
  const HRESULT qi = resource.As(&desktopTexture);
  if (FAILED(qi)) {
    LogWarn("AcquireFrame: IDXGIResource->ID3D11Texture2D QI failed: 0x%08X (%s) \u2014 releasing frame, will retry",
            unsigned(qi), DxgiErrorName(qi));
    ReleaseHeldFrame();
    return nullptr;
  }
  if (!EnsureCroppedTexture()) {
    LogWarn("AcquireFrame: EnsureCroppedTexture(%ux%u) failed \u2014 releasing frame, will retry", region.width,
            region.height);
    ReleaseHeldFrame();
    return nullptr;
  }
  if (IsRotated(rotation)) {
    if (!DoRotateCropBlit(desktopTexture.Get())) {
      if (!warnedRotateCrop) {
        LogWarn("AcquireFrame: DoRotateCropBlit failed \u2014 releasing frame, will retry");
        warnedRotateCrop = true;
      } else {
        // Later failures go through the one-second throttle under E_FAIL, so they are not logged
        // at the frame rate.
        LogAcquireError(E_FAIL);
      }
      ReleaseHeldFrame();
      return nullptr;
    }
  } else if (!CropCopy(desktopTexture.Get())) {
    ReleaseHeldFrame();
    return nullptr;
  }

  // Frames without new content are not hashed: the pipeline does not look at them as fresh.
  if (hasNewFrame) {
    // The hash compares only frames with new content; any other frame clears the duplicate mark.
    hash.CheckFrame(device.Get(), context.Get(), croppedTexture.Get(), region.width, region.height, FrameFormat());
  } else {
    hash.ClearDuplicate();
  }

  ID3D11Texture2D* result = croppedTexture.Get();
  if (bridgeStaging && bridgeTarget && bridgeCaptureContext && bridgeRenderContext) {
    result = CopyThroughBridge();
    if (!result) {
      ReleaseHeldFrame();
      return nullptr;
    }
  }
  // Only a delivered frame ends an error streak: a blit that fails on every acquired frame stays
  // throttled instead of logging at the frame rate.
  lastErrorHr = 0;
  return result;
}

bool DXGICapture::RegionTouchedByFrame() {
  // Only two answers prove that the region did not change: both queries succeeded and no
  // rectangle touches it. Anything else (more rectangles than the buffers hold, a failing query)
  // keeps the frame new; the frame-diff hash still catches an unchanged image.
  RECT dirty[kDirtyRectBufferBytes / sizeof(RECT)];
  UINT required = 0;
  HRESULT hr = duplication->GetFrameDirtyRects(kDirtyRectBufferBytes, dirty, &required);
  if (FAILED(hr)) return true;
  // required is a byte count, so dividing by the rectangle size gives the count, clamped to the
  // 256 slots. A buffer that is too small makes the call fail, and the check above then returns
  // true.
  const UINT dirtyCount = std::min<UINT>(required / UINT(sizeof(RECT)), UINT(std::size(dirty)));
  for (UINT i = 0; i < dirtyCount; ++i) {
    if (RectTouchesRegion(dirty[i], region)) return true;
  }
  DXGI_OUTDUPL_MOVE_RECT moves[kMoveRectBufferBytes / sizeof(DXGI_OUTDUPL_MOVE_RECT)];
  required = 0;
  hr = duplication->GetFrameMoveRects(kMoveRectBufferBytes, moves, &required);
  if (FAILED(hr)) return true;
  const UINT moveCount =
      std::min<UINT>(required / UINT(sizeof(DXGI_OUTDUPL_MOVE_RECT)), UINT(std::size(moves)));
  for (UINT i = 0; i < moveCount; ++i) {
    if (RectTouchesRegion(moves[i].DestinationRect, region)) return true;
  }
  return false;
}

// The texture is recreated only when the region size changes. The render-target view is dropped
// with it because it views the old texture; EnsureCroppedRtv rebuilds the view only when a path
// needs it.
bool DXGICapture::EnsureCroppedTexture() {
  if (croppedTexture) {
    D3D11_TEXTURE2D_DESC existing = {};
    croppedTexture->GetDesc(&existing);
    if (existing.Width == region.width && existing.Height == region.height) return true;
  }
  croppedRtv.Reset();
  croppedTexture.Reset();
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = region.width;
  desc.Height = region.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = FrameFormat();
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  const HRESULT hr = device->CreateTexture2D(&desc, nullptr, croppedTexture.GetAddressOf());
  if (FAILED(hr)) {
    LogError("CreateTexture2D cropped(%ux%u) failed: 0x%08X", region.width, region.height, unsigned(hr));
    return false;
  }
  return true;
}

HRESULT DXGICapture::EnsureCroppedRtv() {
  if (croppedRtv) return S_OK;
  return device->CreateRenderTargetView(croppedTexture.Get(), nullptr, croppedRtv.GetAddressOf());
}

// For a 1920x1080 output and a region at (-100,50) of size 400x300: left = 0, top = 50, right =
// 300, bottom = 350. The box is copied to (100,0) in the texture, and columns 0 to 99 stay black
// from the clear.
bool DXGICapture::CropCopy(ID3D11Texture2D* desktopTexture) {
  const int64_t x = region.x;
  const int64_t y = region.y;
  const int64_t w = region.width;
  const int64_t h = region.height;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + w, outputWidth);
  const int64_t bottom = std::min<int64_t>(y + h, outputHeight);
  const bool visible = right - left > 0 && bottom - top > 0;
  // Whatever part of the region lies off the output is opaque black, on every frame: the texture
  // may hold an earlier frame there.
  if (!visible || left != x || top != y || right - left < w || bottom - top < h) {
    const HRESULT hr = EnsureCroppedRtv();
    if (FAILED(hr)) {
      LogWarn("AcquireFrame: CreateRTV on croppedTex failed: 0x%08X \u2014 releasing frame, will retry", unsigned(hr));
      return false;
    }
    context->ClearRenderTargetView(croppedRtv.Get(), kUncoveredColor);
  }
  // A region entirely off the output yields an all-black frame, still reported as success.
  if (!visible) return true;
  const D3D11_BOX box = {UINT(left), UINT(top), 0, UINT(right), UINT(bottom), 1};
  context->CopySubresourceRegion(croppedTexture.Get(), 0, UINT(left - x), UINT(top - y), 0, desktopTexture, 0, &box);
  return true;
}

// Creates a view of this frame's desktop texture each time. It passes the region origin, the
// desktop texture's own size and the rotation to rotateCrop.Draw, which fills region.width x
// region.height of croppedTexture through its render-target view.
bool DXGICapture::DoRotateCropBlit(ID3D11Texture2D* desktopTexture) {
  if (!rotateCrop.EnsureRotateCropShaders(device.Get())) return false;
  ComPtr<ID3D11ShaderResourceView> srv;
  HRESULT hr = device->CreateShaderResourceView(desktopTexture, nullptr, srv.GetAddressOf());
  if (FAILED(hr)) {
    if (!warnedRotateCrop) {
      LogError("RotateCrop: CreateSRV on desktopTex failed: 0x%08X", unsigned(hr));
      warnedRotateCrop = true;
    }
    return false;
  }
  D3D11_TEXTURE2D_DESC desktop = {};
  desktopTexture->GetDesc(&desktop);
  hr = EnsureCroppedRtv();
  if (FAILED(hr)) {
    LogError("RotateCrop: CreateRTV on croppedTex failed: 0x%08X", unsigned(hr));
    return false;
  }
  RotateCropConstants constants;
  constants.regionX = region.x;
  constants.regionY = region.y;
  constants.srcWidth = desktop.Width;
  constants.srcHeight = desktop.Height;
  constants.rotation = rotation;
  if (!rotateCrop.Draw(context.Get(), srv.Get(), croppedRtv.Get(), constants, region.width, region.height)) {
    return false;
  }
  // A success re-arms the one-time warnings, so the next failing streak is reported again.
  warnedRotateCrop = false;
  return true;
}

// Copies the cropped frame into the staging texture on the capture context, maps it for reading
// and uploads the mapped rows into the target through the render context. The map waits for the
// copy to finish, so the upload reads a complete frame.
ID3D11Texture2D* DXGICapture::CopyThroughBridge() {
  if (!EnsureBridgeSize()) return nullptr;
  bridgeCaptureContext->CopyResource(bridgeStaging.Get(), croppedTexture.Get());
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // A failed map leaves the target with its previous contents, which is still a whole frame.
  if (SUCCEEDED(bridgeCaptureContext->Map(bridgeStaging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    bridgeRenderContext->UpdateSubresource(bridgeTarget.Get(), 0, nullptr, mapped.pData, mapped.RowPitch, 0);
    bridgeCaptureContext->Unmap(bridgeStaging.Get(), 0);
  }
  return bridgeTarget.Get();
}

// Replacements are created on each texture's own device with all other description fields kept.
// Nothing is swapped until every needed creation has succeeded, so a failure leaves the old, still
// matching pair in place.
bool DXGICapture::EnsureBridgeSize() {
  ComPtr<ID3D11Texture2D>* textures[] = {std::addressof(bridgeStaging), std::addressof(bridgeTarget)};
  ComPtr<ID3D11Texture2D> resized[2];
  for (int i = 0; i < 2; ++i) {
    D3D11_TEXTURE2D_DESC desc = {};
    (*textures[i])->GetDesc(&desc);
    if (desc.Width == region.width && desc.Height == region.height) continue;
    desc.Width = region.width;
    desc.Height = region.height;
    ComPtr<ID3D11Device> owner;
    (*textures[i])->GetDevice(owner.GetAddressOf());
    const HRESULT hr = owner->CreateTexture2D(&desc, nullptr, resized[i].GetAddressOf());
    if (FAILED(hr)) {
      LogError("Bridge texture re-create (%ux%u) failed: 0x%08X", region.width, region.height, unsigned(hr));
      return false;
    }
  }
  if (!resized[0] && !resized[1]) return true;
  for (int i = 0; i < 2; ++i) {
    if (resized[i]) *textures[i] = resized[i];
  }
  LogInfo("Cross-adapter bridge textures follow the region (%ux%u)", region.width, region.height);
  return true;
}

void DXGICapture::ReleaseFrame() { ReleaseHeldFrame(); }

void DXGICapture::ReleaseHeldFrame() {
  // Calls the duplication only while a frame is held, so repeated releases, or a release after a
  // reset, do nothing.
  if (frameHeld && duplication) duplication->ReleaseFrame();
  frameHeld = false;
}

// The same code within 1000 ms of its last logged line is dropped; a different code logs at once.
// An error repeating every 16 ms therefore logs about once per second, with the later lines marked
// as throttled. The tick is updated only when a line is written.
void DXGICapture::LogAcquireError(HRESULT hr) {
  const uint64_t now = GetTickCount64();
  if (hr == lastErrorHr && now - lastErrorTick < kErrorLogIntervalMs) return;
  lastErrorTick = now;
  LogWarn("AcquireNextFrame failed: 0x%08X (%s)%s", unsigned(hr), DxgiErrorName(hr),
          hr == lastErrorHr ? " [throttled]" : "");
  lastErrorHr = hr;
}

// Releases the held frame and drops the duplication before any attempt. Up to three attempts
// follow, sleeping 0, 200 and 800 ms first, which blocks the calling thread for up to a second. A
// success clears both error streaks; if all three fail, clearing gApp.running stops the
// application.
bool DXGICapture::RebuildDuplication(const char* reason) {
  const char* why = reason ? reason : "unknown";
  LogWarn("Duplication rebuild triggered (%s), attempting fast reinit with backoff", why);
  ReleaseHeldFrame();
  duplication.Reset();
  for (int attempt = 1; attempt <= kRebuildAttempts; ++attempt) {
    const DWORD wait = kRebuildWaitsMs[attempt - 1];
    if (wait > 0) Sleep(wait);
    if (InitDuplication(outputIndex)) {
      LogInfo("Duplication recovered on attempt %d/%d (waited %lums, reason=%s)", attempt, kRebuildAttempts, wait,
              why);
      invalidCallCount = 0;
      lastErrorHr = 0;
      return true;
    }
    LogWarn("Reinit attempt %d/%d failed (waited %lums before, reason=%s)", attempt, kRebuildAttempts, wait, why);
  }
  LogError(
      "Duplication unrecoverable after %d attempts (~%lums total, reason=%s) \u2014 exiting FG process to fall back "
      "to native presentation",
      kRebuildAttempts, kRebuildTotalWaitMs, why);
  gApp.running = false;
  return false;
}

// Releases the held frame while the duplication still exists, then drops the bridge, shaders,
// hash, textures, duplication, context and device, and resets the per-capture state. The
// destructor calls it too, so a second call finds everything already reset.
void DXGICapture::Shutdown() {
  ReleaseHeldFrame();
  bridgeRenderContext.Reset();
  bridgeCaptureContext.Reset();
  bridgeTarget.Reset();
  bridgeStaging.Reset();
  rotateCrop.Shutdown();
  hash.Release();
  croppedRtv.Reset();
  croppedTexture.Reset();
  duplication.Reset();
  context.Reset();
  device.Reset();
  targetWindow = nullptr;
  region = CaptureRegion{};
  outputWidth = 0;
  outputHeight = 0;
  hasNewFrame = false;
  accumulatedFrames = 1;
  rotation = DXGI_MODE_ROTATION_IDENTITY;
  warnedRotateCrop = false;
  invalidCallCount = 0;
  lastErrorHr = 0;
  lastErrorTick = 0;
}
