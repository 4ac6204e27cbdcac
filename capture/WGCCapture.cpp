#include "capture/WGCCapture.h"

#include "platform/winrt_capture.h"

#if MIRVANE_HAS_WGC

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/Logger.h"
#include "capture/CapDiag.h"
#include "capture/WgcSupport.h"

namespace wrt = winrt::Windows::Graphics::Capture;
namespace wd3d = winrt::Windows::Graphics::DirectX::Direct3D11;
using winrt::Windows::Graphics::SizeInt32;
using winrt::Windows::Graphics::DirectX::DirectXPixelFormat;

struct WgcObjects {
  wd3d::IDirect3DDevice device{nullptr};
  wrt::GraphicsCaptureItem item{nullptr};
  wrt::Direct3D11CaptureFramePool pool{nullptr};
  wrt::GraphicsCaptureSession session{nullptr};
  // The last frame handed out, until ReleaseFrame gives its buffer back to the pool.
  wrt::Direct3D11CaptureFrame frame{nullptr};
};

namespace {

constexpr DirectXPixelFormat kPoolFormat = DirectXPixelFormat::B8G8R8A8UIntNormalized;
constexpr int32_t kPoolBuffers = 3;
constexpr uint32_t kMaxAccumulatedFrames = 32;
constexpr LONG kRenderChildMinSize = 64;
constexpr int kClassNameChars = 64;
constexpr FLOAT kClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// The main loop polls again at once after a null frame; without a short wait it would hold a
// whole core while the source renders its next frame.
constexpr DWORD kEmptyPollWaitMs = 1;
constexpr uint64_t kPollErrorPersistMs = 1000;

// One axis of a copy of a client area out of a captured image: the client area starts `offset`
// pixels into the image (negative: before it) and is `clientSize` long; the image is `frameSize`
// long. `src` is where the copy starts in the image, `dst` where it lands in the client area.
struct AxisCopy {
  int32_t src = 0;
  int32_t dst = 0;
  int32_t length = 0;
};

AxisCopy ClipAxis(int64_t offset, int64_t clientSize, int64_t frameSize) {
  const int64_t src = std::max<int64_t>(offset, 0);
  int64_t length = clientSize + std::min<int64_t>(offset, 0);
  if (src + length > frameSize) length = frameSize - src;
  return AxisCopy{int32_t(src), int32_t(offset < 0 ? -offset : 0), int32_t(length)};
}

// A window's client area: its size and its origin on the screen. Empty when it cannot be read.
struct ClientArea {
  LONG width = 0;
  LONG height = 0;
  POINT origin = {0, 0};
};

ClientArea ReadClientArea(HWND window) {
  ClientArea area;
  RECT client = {};
  if (!GetClientRect(window, &client)) return area;
  area.width = client.right - client.left;
  area.height = client.bottom - client.top;
  ClientToScreen(window, &area.origin);
  return area;
}

// The visible frame: the extended frame bounds leave out the invisible resize borders, which the
// captured image does not contain either.
RECT FrameRect(HWND window) {
  RECT rect = {};
  if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect))) {
    GetWindowRect(window, &rect);
  }
  return rect;
}

// The part of a captured window image (`frameW` x `frameH`, the visible frame of `frameWindow`)
// that shows `clientWindow`'s client area.
struct Crop {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

Crop ClientCropInFrame(HWND frameWindow, HWND clientWindow, uint32_t frameW, uint32_t frameH) {
  const RECT frame = FrameRect(frameWindow);
  const ClientArea client = ReadClientArea(clientWindow);
  const AxisCopy x = ClipAxis(int64_t(client.origin.x) - frame.left, client.width, frameW);
  const AxisCopy y = ClipAxis(int64_t(client.origin.y) - frame.top, client.height, frameH);
  return Crop{x.src, y.src, x.length, y.length};
}

long long ClientAreaSize(HWND window) {
  const ClientArea area = ReadClientArea(window);
  return static_cast<long long>(area.width) * area.height;
}

struct RenderChildSearch {
  HWND best = nullptr;
  long long bestArea = 0;
  DWORD framePid = 0;
};

BOOL CALLBACK ConsiderRenderChild(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<RenderChildSearch*>(param);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0 || pid != search->framePid) return TRUE;
  RECT client = {};
  if (!GetClientRect(window, &client)) return TRUE;
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  if (width < kRenderChildMinSize || height < kRenderChildMinSize) return TRUE;
  const long long area = static_cast<long long>(width) * height;
  if (area > search->bestArea) {
    search->best = window;
    search->bestArea = area;
  }
  return TRUE;
}

// The factory that makes capture items from window and monitor handles.
winrt::com_ptr<IGraphicsCaptureItemInterop> ItemInterop() {
  return winrt::get_activation_factory<wrt::GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
}

// The item's size now; raises the WinRT error of the call.
void ReadItemSize(const wrt::GraphicsCaptureItem& item, uint32_t* width, uint32_t* height) {
  const SizeInt32 size = item.Size();
  *width = uint32_t(std::max(size.Width, 0));
  *height = uint32_t(std::max(size.Height, 0));
}

}  // namespace

WGCCapture::WGCCapture() = default;

WGCCapture::~WGCCapture() { Shutdown(); }

bool WGCCapture::Init(ID3D11Device* newDevice, HWND target) {
  if (!IsWgcSupported()) {
    LogError("WGC: Not supported on this Windows version (need 1903+)");
    return false;
  }
  if (device.Get() != newDevice) device = newDevice;
  context.Reset();
  device->GetImmediateContext(context.GetAddressOf());
  targetWindow = target;

  const HWND ancestor = GetAncestor(targetWindow, GA_ROOT);
  if (ancestor && ancestor != targetWindow) {
    captureWindow = ancestor;
    cropWindow = targetWindow;
    LogInfo(
        "WGC: targetHwnd %p is not top-level (top-level ancestor=%p); will CreateForWindow on the ancestor and crop to "
        "the original target",
        static_cast<void*>(targetWindow), static_cast<void*>(ancestor));
  } else {
    captureWindow = targetWindow;
    HWND child = nullptr;
    if (IsWindow(targetWindow)) child = PickRenderChild(targetWindow);
    if (child) {
      char childClass[kClassNameChars] = {};
      char frameClass[kClassNameChars] = {};
      GetClassNameA(child, childClass, kClassNameChars);
      GetClassNameA(targetWindow, frameClass, kClassNameChars);
      const long long childArea = ClientAreaSize(child);
      const long long frameArea = ClientAreaSize(targetWindow);
      // Reported only: a child that fills little of its frame is still what shows the content.
      const double percent = frameArea > 0 ? double(childArea) * 100.0 / double(frameArea) : 0.0;
      LogInfo(
          "WGC: render-child picked %p (class=%s) under frame %p (class=%s); child area=%lld, frame-client area=%lld "
          "(%.0f%%)",
          static_cast<void*>(child), childClass, static_cast<void*>(targetWindow), frameClass, childArea, frameArea,
          percent);
    }
    cropWindow = child ? child : targetWindow;
    if (cropWindow != targetWindow) {
      LogInfo("WGC: capture frame=%p, crop to render-child=%p", static_cast<void*>(targetWindow),
              static_cast<void*>(cropWindow));
    }
  }

  // The frame pool is free-threaded, so the apartment only has to exist; a thread that already
  // has another one is fine too.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  winrt = std::make_unique<WgcObjects>();
  try {
    winrt::com_ptr<IDXGIDevice> dxgi;
    winrt::check_hresult(device->QueryInterface(IID_PPV_ARGS(dxgi.put())));
    winrt::com_ptr<::IInspectable> inspectable;
    winrt::check_hresult(CreateDirect3D11DeviceFromDXGIDevice(dxgi.get(), inspectable.put()));
    winrt->device = inspectable.as<wd3d::IDirect3DDevice>();
  } catch (const winrt::hresult_error&) {
    LogError("WGC: Failed to create WinRT Direct3D device");
    return false;
  }

  if (InitWindowCapture(captureWindow)) return true;
  winrt->session = nullptr;
  winrt->pool = nullptr;
  winrt->item = nullptr;
  LogWarn("WGC: CreateForWindow failed, attempting CreateForMonitor fallback...");
  if (InitMonitorCapture(targetWindow)) return true;
  LogError("WGC: Both CreateForWindow and CreateForMonitor failed");
  return false;
}

HWND WGCCapture::PickRenderChild(HWND frame) {
  RenderChildSearch search;
  GetWindowThreadProcessId(frame, &search.framePid);
  EnumChildWindows(frame, ConsiderRenderChild, reinterpret_cast<LPARAM>(&search));
  return search.best;
}

bool WGCCapture::InitWindowCapture(HWND window) {
  uint32_t frameW = 0;
  uint32_t frameH = 0;
  try {
    const HRESULT hr = ItemInterop()->CreateForWindow(window, winrt::guid_of<wrt::IGraphicsCaptureItem>(),
                                                      winrt::put_abi(winrt->item));
    if (FAILED(hr)) {
      LogWarn("WGC: CreateForWindow failed: 0x%08X (%s)", unsigned(hr), WgcErrorName(hr));
      CapDiag::LogWgcFailureDiagnostics(window);
      return false;
    }
    ReadItemSize(winrt->item, &frameW, &frameH);
  } catch (const winrt::hresult_error& error) {
    const HRESULT hr = error.code();
    LogError("WGC: CreateForWindow exception: 0x%08X (%s)", unsigned(hr), WgcErrorName(hr));
    CapDiag::LogWgcExceptionDiagnostics(window);
    return false;
  }

  Crop crop = ClientCropInFrame(window, cropWindow, frameW, frameH);
  if (crop.width < 1 || crop.height < 1) {
    LogWarn("WGC: render-child not inside frame window rect, using frame area");
    crop = Crop{0, 0, int32_t(frameW), int32_t(frameH)};
  }
  width = uint32_t(crop.width);
  height = uint32_t(crop.height);
  region = CaptureRegion{0, 0, width, height};
  monitorMode = false;
  frameWidth = frameW;
  frameHeight = frameH;
  cropX = crop.x;
  cropY = crop.y;

  try {
    StartCaptureSession(int32_t(frameW), int32_t(frameH));
  } catch (const winrt::hresult_error& error) {
    const HRESULT hr = error.code();
    LogWarn("WGC: frame pool / StartCapture exception: 0x%08X (%s), will try monitor fallback", unsigned(hr),
            WgcErrorName(hr));
    winrt->session = nullptr;
    winrt->pool = nullptr;
    return false;
  } catch (...) {
    LogWarn("WGC: frame pool / StartCapture unknown exception, will try monitor fallback");
    winrt->session = nullptr;
    winrt->pool = nullptr;
    return false;
  }

  // Without the texture every frame would be copied into nothing; the monitor path may still
  // manage with its own.
  const HRESULT hr = EnsureOutputTexture();
  if (FAILED(hr)) {
    LogWarn("WGC: CreateTexture2D output failed: 0x%08X, will try monitor fallback", unsigned(hr));
    try {
      winrt->session.Close();
      winrt->pool.Close();
    } catch (...) {
      // Both are dropped below either way.
    }
    winrt->session = nullptr;
    winrt->pool = nullptr;
    return false;
  }

  initialised = true;
  if (cropWindow != targetWindow) {
    LogInfo("WGC: Capture initialized %ux%u (source=window, frame=%ux%u, crop offset %d,%d)", width, height, frameW,
            frameH, cropX, cropY);
  } else {
    LogInfo("WGC: Capture initialized %ux%u (source=window)", width, height);
  }
  return true;
}

bool WGCCapture::InitMonitorCapture(HWND window) {
  const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (!monitor) {
    LogError("WGC(monitor): MonitorFromWindow returned null");
    return false;
  }
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) {
    LogError("WGC(monitor): GetMonitorInfo failed: %lu", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  const RECT& bounds = info.rcMonitor;

  uint32_t frameW = 0;
  uint32_t frameH = 0;
  try {
    const HRESULT hr = ItemInterop()->CreateForMonitor(monitor, winrt::guid_of<wrt::IGraphicsCaptureItem>(),
                                                       winrt::put_abi(winrt->item));
    if (FAILED(hr)) {
      LogError("WGC(monitor): CreateForMonitor failed: 0x%08X (%s)", unsigned(hr), WgcErrorName(hr));
      return false;
    }
    ReadItemSize(winrt->item, &frameW, &frameH);
  } catch (const winrt::hresult_error& error) {
    const HRESULT hr = error.code();
    LogError("WGC(monitor): CreateForMonitor exception: 0x%08X (%s)", unsigned(hr), WgcErrorName(hr));
    return false;
  }
  if (frameW == 0 || frameH == 0) {
    frameW = uint32_t(bounds.right - bounds.left);
    frameH = uint32_t(bounds.bottom - bounds.top);
  }

  const ClientArea client = ReadClientArea(cropWindow ? cropWindow : window);
  const AxisCopy x = ClipAxis(int64_t(client.origin.x) - bounds.left, client.width, frameW);
  const AxisCopy y = ClipAxis(int64_t(client.origin.y) - bounds.top, client.height, frameH);
  if (x.length <= 0 || y.length <= 0) {
    LogError("WGC(monitor): target window not inside monitor (crop=%dx%d at %d,%d, mon=%ux%u)", x.length, y.length,
             x.src, y.src, frameW, frameH);
    return false;
  }
  monitorMode = true;
  cropX = x.src;
  cropY = y.src;
  width = uint32_t(client.width);
  height = uint32_t(client.height);
  region = CaptureRegion{0, 0, width, height};
  copyDest[0] = x.dst;
  copyDest[1] = y.dst;
  copyDest[2] = x.length;
  copyDest[3] = y.length;
  needsClear = true;
  frameWidth = frameW;
  frameHeight = frameH;
  LogInfo("WGC(monitor): monitor=%ux%u, output=%ux%u, valid copy=%dx%d at src(%d,%d)->dst(%d,%d)", frameW, frameH,
          width, height, x.length, y.length, x.src, y.src, x.dst, y.dst);

  try {
    StartCaptureSession(int32_t(frameW), int32_t(frameH));
  } catch (const winrt::hresult_error& error) {
    const HRESULT hr = error.code();
    LogError("WGC(monitor): frame pool / StartCapture exception: 0x%08X (%s)", unsigned(hr), WgcErrorName(hr));
    return false;
  } catch (...) {
    LogError("WGC(monitor): frame pool / StartCapture unknown exception");
    return false;
  }

  const HRESULT hr = EnsureOutputTexture();
  if (FAILED(hr)) {
    LogError("WGC(monitor): CreateTexture2D output failed: 0x%08X", unsigned(hr));
    return false;
  }
  initialised = true;
  LogInfo("WGC: Capture initialized %ux%u (source=monitor, cropped)", width, height);
  return true;
}

void WGCCapture::StartCaptureSession(int32_t frameW, int32_t frameH) {
  winrt->pool = wrt::Direct3D11CaptureFramePool::CreateFreeThreaded(winrt->device, kPoolFormat, kPoolBuffers,
                                                                     SizeInt32{frameW, frameH});
  winrt->session = winrt->pool.CreateCaptureSession(winrt->item);
  // Both settings exist only on newer systems; without them the capture still works, with the
  // pointer and a border in it.
  try {
    winrt->session.IsCursorCaptureEnabled(false);
  } catch (...) {
  }
  try {
    winrt->session.IsBorderRequired(false);
  } catch (...) {
  }
  winrt->session.StartCapture();
}

HRESULT WGCCapture::EnsureOutputTexture() {
  if (outputTexture) {
    D3D11_TEXTURE2D_DESC existing = {};
    outputTexture->GetDesc(&existing);
    if (existing.Width == width && existing.Height == height && (!monitorMode || outputRtv)) return S_OK;
  }
  outputRtv.Reset();
  outputTexture.Reset();
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (monitorMode ? D3D11_BIND_RENDER_TARGET : 0);
  HRESULT hr = device->CreateTexture2D(&desc, nullptr, outputTexture.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (monitorMode) {
    hr = device->CreateRenderTargetView(outputTexture.Get(), nullptr, outputRtv.GetAddressOf());
    if (FAILED(hr)) {
      outputTexture.Reset();
      return hr;
    }
    // A new texture holds nothing yet: what the copy leaves uncovered must become black.
    needsClear = true;
  }
  return S_OK;
}

bool WGCCapture::FitOutput(uint32_t newWidth, uint32_t newHeight, bool* resized) {
  *resized = newWidth != width || newHeight != height;
  if (*resized) {
    width = newWidth;
    height = newHeight;
    region = CaptureRegion{0, 0, width, height};
  }
  return SUCCEEDED(EnsureOutputTexture());
}

bool WGCCapture::IsTargetAlive() { return !targetWindow || IsWindow(targetWindow); }

HWND WGCCapture::ClientWindow() const { return cropWindow && IsWindow(cropWindow) ? cropWindow : targetWindow; }

ID3D11Texture2D* WGCCapture::AcquireFrame(int64_t* timestamp) {
  if (!initialised || !winrt) return nullptr;
  hasNewFrame = false;

  const char* call = "TryGetNextFrame";
  winrt::com_ptr<ID3D11Texture2D> frameTexture;
  bool copied = false;
  try {
    wrt::Direct3D11CaptureFrame newest = winrt->pool.TryGetNextFrame();
    uint32_t taken = 0;
    while (newest) {
      ++taken;
      wrt::Direct3D11CaptureFrame next = winrt->pool.TryGetNextFrame();
      if (!next) break;
      // Only the newest frame is shown; the older ones give their buffers back at once.
      call = "Close";
      newest.Close();
      call = "TryGetNextFrame";
      newest = next;
    }
    accumulatedFrames = std::min(taken, kMaxAccumulatedFrames);
    if (newest) {
      CloseRetainedFrame();
      winrt->frame = newest;

      call = "Surface";
      auto access = winrt->frame.Surface().as<::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess>();
      access->GetInterface(winrt::guid_of<ID3D11Texture2D>(), frameTexture.put_void());
      call = "ContentSize";
      const SizeInt32 content = winrt->frame.ContentSize();
      if (frameTexture) {
        D3D11_TEXTURE2D_DESC desc = {};
        frameTexture->GetDesc(&desc);
        call = "Recreate";
        const uint32_t contentW = uint32_t(std::max(content.Width, 0));
        const uint32_t contentH = uint32_t(std::max(content.Height, 0));
        if (monitorMode) {
          FollowContentSize(contentW, contentH, "WGC(monitor): monitor resized to %ux%u");
          copied = CopyMonitorFrame(frameTexture.get(), desc.Width, desc.Height);
        } else {
          FollowContentSize(contentW, contentH, "WGC: frame window resized to %ux%u");
          copied = CopyWindowFrame(frameTexture.get(), desc.Width, desc.Height);
        }
      }
    }
  } catch (const winrt::hresult_error& error) {
    OnPollingError(call, error.code());
    copied = false;
  }

  if (!copied) {
    // Nothing stays held after a null result: the caller does not call ReleaseFrame then.
    accumulatedFrames = 0;
    CloseRetainedFrame();
    Sleep(kEmptyPollWaitMs);
    return nullptr;
  }
  pollErrorRun = false;
  if (timestamp) *timestamp = 0;
  hasNewFrame = true;
  // Every delivered frame is hashed: a window capture delivers frames only when something was
  // presented, but a re-presented image is no new content.
  hash.CheckFrame(device.Get(), context.Get(), outputTexture.Get(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM);
  return outputTexture.Get();
}

void WGCCapture::FollowContentSize(uint32_t contentW, uint32_t contentH, const char* line) {
  // A frame of no content size (a window on its way to being minimised) leaves the pool as it
  // is: buffers of no size cannot be made, and the old ones still hold the last picture.
  if ((contentW == frameWidth && contentH == frameHeight) || contentW == 0 || contentH == 0) return;
  winrt->pool.Recreate(winrt->device, kPoolFormat, kPoolBuffers, SizeInt32{int32_t(contentW), int32_t(contentH)});
  // Stored only once the pool follows: a failed Recreate is tried again on the next frame.
  frameWidth = contentW;
  frameHeight = contentH;
  LogInfo(line, contentW, contentH);
}

bool WGCCapture::CopyWindowFrame(ID3D11Texture2D* frameTexture, uint32_t tw, uint32_t th) {
  Crop crop = ClientCropInFrame(captureWindow, ClientWindow(), tw, th);
  if (crop.width < 1 || crop.height < 1) {
    // As at set-up: a client area off the frame leaves the whole frame to show. Skipping such
    // frames would keep a capture that started on the frame area from ever delivering one.
    crop = Crop{0, 0, int32_t(std::min(frameWidth, tw)), int32_t(std::min(frameHeight, th))};
    if (crop.width < 1 || crop.height < 1) return false;
  }
  bool resized = false;
  if (!FitOutput(uint32_t(crop.width), uint32_t(crop.height), &resized)) return false;
  if (resized) {
    LogInfo("WGC: render-child resized to %ux%u (offset %d,%d in frame %ux%u)", width, height, crop.x, crop.y,
            frameWidth, frameHeight);
  }
  cropX = crop.x;
  cropY = crop.y;
  const D3D11_BOX box = {UINT(cropX), UINT(cropY), 0, UINT(cropX + crop.width), UINT(cropY + crop.height), 1};
  context->CopySubresourceRegion(outputTexture.Get(), 0, 0, 0, 0, frameTexture, 0, &box);
  return true;
}

bool WGCCapture::CopyMonitorFrame(ID3D11Texture2D* frameTexture, uint32_t tw, uint32_t th) {
  const HWND window = ClientWindow();
  const ClientArea client = ReadClientArea(window);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  POINT monitorOrigin = {0, 0};
  if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
    monitorOrigin = POINT{info.rcMonitor.left, info.rcMonitor.top};
  }
  const AxisCopy x = ClipAxis(int64_t(client.origin.x) - monitorOrigin.x, client.width, tw);
  const AxisCopy y = ClipAxis(int64_t(client.origin.y) - monitorOrigin.y, client.height, th);
  if (x.length < 1 || y.length < 1) return false;

  bool resized = false;
  if (!FitOutput(uint32_t(client.width), uint32_t(client.height), &resized)) return false;
  if (resized) LogInfo("WGC(monitor): output resized to %ux%u", width, height);

  const int32_t dest[4] = {x.dst, y.dst, x.length, y.length};
  const bool changed = !std::equal(dest, dest + 4, copyDest);
  cropX = x.src;
  cropY = y.src;
  const bool partial = x.dst != 0 || y.dst != 0 || uint32_t(x.length) != width || uint32_t(y.length) != height;
  if (outputRtv && (needsClear || (changed && partial))) {
    context->ClearRenderTargetView(outputRtv.Get(), kClearColor);
    needsClear = false;
  }
  std::copy(dest, dest + 4, copyDest);
  const D3D11_BOX box = {UINT(x.src), UINT(y.src), 0, UINT(x.src + x.length), UINT(y.src + y.length), 1};
  context->CopySubresourceRegion(outputTexture.Get(), 0, UINT(x.dst), UINT(y.dst), 0, frameTexture, 0, &box);
  return true;
}

void WGCCapture::ReleaseFrame() { CloseRetainedFrame(); }

void WGCCapture::CloseRetainedFrame() {
  if (!winrt || !winrt->frame) return;
  try {
    winrt->frame.Close();
  } catch (const winrt::hresult_error& error) {
    OnPollingError("Close", error.code());
  }
  winrt->frame = nullptr;
}

void WGCCapture::OnPollingError(const char* call, HRESULT hr) {
  const uint64_t now = GetTickCount64();
  // A run of errors ends with a delivered frame, or when a second passes without one.
  if (!pollErrorRun || now - pollErrorLastMs > kPollErrorPersistMs) {
    pollErrorRun = true;
    pollErrorSinceMs = now;
    LogWarn("WGC: %s raised 0x%08X (%s) while polling, frame skipped", call, unsigned(hr), WgcErrorName(hr));
  }
  pollErrorLastMs = now;
  if (now - pollErrorSinceMs < kPollErrorPersistMs) return;
  LogError("WGC: capture errors persisted for %llums without a frame (last: %s 0x%08X (%s)) \u2014 ending the session",
           static_cast<unsigned long long>(now - pollErrorSinceMs), call, unsigned(hr), WgcErrorName(hr));
  pollErrorRun = false;
  gApp.running = false;
}

void WGCCapture::Shutdown() {
  if (winrt) {
    try {
      if (winrt->session) winrt->session.Close();
    } catch (...) {
    }
    try {
      if (winrt->pool) winrt->pool.Close();
    } catch (...) {
    }
    winrt->frame = nullptr;
    winrt->session = nullptr;
    winrt->pool = nullptr;
    winrt->item = nullptr;
    winrt->device = nullptr;
    winrt.reset();
  }
  outputRtv.Reset();
  outputTexture.Reset();
  hash.Release();
  context.Reset();
  device.Reset();
  initialised = false;
  pollErrorRun = false;
}

#endif  // MIRVANE_HAS_WGC
