/*
 * Shows finished frames in a window through a DXGI flip-model swap chain, with an on-screen text
 * box drawn on top. Init stores the device and settings, then builds the swap chain, the render
 * target and the OSD resources in that order. Resize and Present keep the back buffer and its view
 * matched to the window size. A failed resize leaves no back buffer and remembers the size it
 * wanted, and each Present retries it before drawing. Present clears to black, copies the source
 * frame, draws the OSD and presents with vsync or tearing; a lost device ends the app's run loop.
 */
#include "present/Presenter.h"

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/Logger.h"

using Microsoft::WRL::ComPtr;

namespace {

bool IsDeviceLoss(HRESULT hr) { return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET; }

}  // namespace

bool Presenter::Init(HWND hwnd, ID3D11Device* device, uint32_t width, uint32_t height, bool lowLatency,
                     ColorMode colorMode) {
  hwnd_ = hwnd;
  // The device is swapped only when it differs, but the immediate context is fetched again on
  // every call.
  if (device != device_.Get()) device_ = device;
  context_.Reset();
  if (device_) device_->GetImmediateContext(&context_);

  width_ = width;
  height_ = height;
  lowLatency_ = lowLatency;
  colorMode_ = colorMode;
  // scRGB needs a 16-bit float back buffer; every other colour mode uses 8-bit BGRA.
  backBufferFormat_ = colorMode == ColorMode::HdrScRgb ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  LogInfo("Presenter: mode = %d, colorMode = %s (backbuffer fmt=%d)", lowLatency ? 1 : 0, ColorModeName(colorMode),
          int(backBufferFormat_));

  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  qpcFrequency_ = frequency.QuadPart;
  // Per-session state is reset, so a second Init starts with no pending resize and no device-loss
  // flag.
  osdRenderedQpc_ = 0;
  pendingWidth_ = pendingHeight_ = 0;
  deviceLost_ = false;

  // Init returns true only if the swap chain, the render target and the OSD pipeline are all
  // created.
  if (!device_ || !CreateSwapChain(width, height)) return false;
  if (!CreateRenderTarget()) return false;
  CreateOsdTexture();
  return CreateOsdPipeline();
}

bool Presenter::CreateSwapChain(uint32_t width, uint32_t height) {
  // Everything tied to the old swap chain goes first, the waitable handle included, so a repeated
  // call starts from nothing.
  rtv_.Reset();
  backBuffer_.Reset();
  swapChain_.Reset();
  ReleaseWaitable();
  tearing_ = false;

  ComPtr<IDXGIDevice> dxgiDevice;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIFactory2> factory;
  // The swap chain must come from the factory that made the device's adapter, reached through the
  // device, the adapter and its parent.
  if (FAILED(device_.As(&dxgiDevice)) || FAILED(dxgiDevice->GetAdapter(&adapter)) ||
      FAILED(adapter->GetParent(IID_PPV_ARGS(&factory)))) {
    return false;
  }

  // Tearing support is asked through IDXGIFactory5; an older factory means no tearing.
  bool tearingSupported = false;
  ComPtr<IDXGIFactory5> factory5;
  if (SUCCEEDED(factory.As(&factory5))) {
    BOOL allow = FALSE;
    tearingSupported =
        SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof(allow))) &&
        allow == TRUE;
  }
  LogInfo("SwapChain: Tearing support = %s", tearingSupported ? "YES" : "NO");

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width;
  desc.Height = height;
  desc.Format = backBufferFormat_;
  desc.Stereo = FALSE;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // Only the buffer count and the flags change between attempts.
  auto attempt = [&](UINT bufferCount, UINT flags) {
    desc.BufferCount = bufferCount;
    desc.Flags = flags;
    return factory->CreateSwapChainForHwnd(device_.Get(), hwnd_, &desc, nullptr, nullptr, &swapChain_);
  };

  // Attempts go from richest to plainest. First three buffers with tearing plus, outside
  // low-latency mode, the waitable object. Then three buffers with tearing alone, then two buffers
  // with no flags. Each later attempt runs only while swapChain_ is still empty.
  HRESULT hr = E_FAIL;
  if (tearingSupported) {
    const bool wantWaitable = !lowLatency_;
    UINT flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    if (wantWaitable) flags |= DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    hr = attempt(3, flags);
    if (SUCCEEDED(hr)) {
      tearing_ = true;
      LogInfo("SwapChain: FLIP_DISCARD + TEARING + 3 buffers%s", wantWaitable ? " + WAITABLE" : "");
      ComPtr<IDXGISwapChain2> swapChain2;
      // This object owns the waitable handle, and ReleaseWaitable closes it. A maximum frame
      // latency of 1 lets at most one frame queue.
      if (wantWaitable && SUCCEEDED(swapChain_.As(&swapChain2))) {
        waitable_ = swapChain2->GetFrameLatencyWaitableObject();
        swapChain2->SetMaximumFrameLatency(1);
        waitableEnabled_ = waitable_ != nullptr;
        LogInfo("SwapChain: WaitableObject %s, MaxFrameLatency=1", waitableEnabled_ ? "ENABLED" : "FAILED");
      }
    }
    if (!swapChain_) {
      hr = attempt(3, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
      if (SUCCEEDED(hr)) {
        tearing_ = true;
        LogInfo("SwapChain: FLIP_DISCARD + TEARING + 3 buffers (no waitable)");
      }
    }
  }
  if (!swapChain_) {
    hr = attempt(2, 0);
    if (FAILED(hr)) {
      LogError("All SwapChain creation attempts failed: 0x%08X", unsigned(hr));
      return false;
    }
    LogInfo("SwapChain: FLIP_DISCARD (no tearing)");
  }

  // DXGI's own Alt+Enter fullscreen switch is turned off for this window.
  factory->MakeWindowAssociation(hwnd_, DXGI_MWA_NO_ALT_ENTER);

  // In HDR mode the linear scRGB colour space is requested. Any failure only logs a warning, and
  // the swap chain is kept.
  if (colorMode_ == ColorMode::HdrScRgb) {
    ComPtr<IDXGISwapChain3> swapChain3;
    if (FAILED(swapChain_.As(&swapChain3))) {
      LogWarn("SwapChain: IDXGISwapChain3 unavailable, cannot set scRGB color space");
    } else {
      UINT support = 0;
      const HRESULT check = swapChain3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support);
      if (FAILED(check) || !(support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT)) {
        LogWarn("SwapChain: scRGB color space not supported (hr=0x%08X, support=0x%X)", unsigned(check), support);
      } else if (const HRESULT set = swapChain3->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
                 FAILED(set)) {
        LogWarn("SwapChain: SetColorSpace1(scRGB) failed: 0x%08X", unsigned(set));
      } else {
        LogInfo("SwapChain: scRGB color space set (G10_NONE_P709)");
      }
    }
  }

  hr = swapChain_->GetBuffer(0, IID_PPV_ARGS(&backBuffer_));
  if (FAILED(hr)) {
    LogError("GetBuffer failed: 0x%08X", unsigned(hr));
    return false;
  }
  // width_ and height_ change only once creation has fully succeeded.
  width_ = width;
  height_ = height;
  return true;
}

bool Presenter::CreateRenderTarget() {
  rtv_.Reset();
  const HRESULT hr = device_->CreateRenderTargetView(backBuffer_.Get(), nullptr, &rtv_);
  if (FAILED(hr)) {
    LogError("CreateRenderTargetView failed: 0x%08X", unsigned(hr));
    return false;
  }
  return true;
}

void Presenter::Resize(uint32_t width, uint32_t height) {
  // Zero sizes are ignored, and the current buffers stay.
  if (width == 0 || height == 0 || !swapChain_) return;
  // The same size needs nothing, unless an earlier resize to another size failed.
  if (width == width_ && height == height_ && hasBackBuffer()) return;
  ResizeSwapChain(width, height);
}

bool Presenter::ResizeSwapChain(uint32_t width, uint32_t height) {
  // ResizeBuffers fails while any view of a buffer still exists or is bound, and the OSD leaves the
  // render target bound after each draw.
  if (context_) context_->OMSetRenderTargets(0, nullptr, nullptr);
  rtv_.Reset();
  backBuffer_.Reset();

  DXGI_SWAP_CHAIN_DESC1 desc{};
  swapChain_->GetDesc1(&desc);
  // Count and format stay; the creation flags must be repeated, which keeps tearing and the
  // waitable object.
  const HRESULT hr = swapChain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, desc.Flags);
  // The new size is adopted only if the resize, the buffer fetch and the view creation all
  // succeed.
  if (SUCCEEDED(hr) && SUCCEEDED(swapChain_->GetBuffer(0, IID_PPV_ARGS(&backBuffer_))) && CreateRenderTarget()) {
    osdValid_ = false;  // the box is drawn again for the new height
    width_ = width;
    height_ = height;
    pendingWidth_ = pendingHeight_ = 0;
    return true;
  }
  // pendingWidth_ is cleared only by success, so only the first failure in a row is logged and
  // later retries from Present stay silent.
  if (pendingWidth_ == 0) LogWarn("Presenter: ResizeBuffers(%ux%u) failed: 0x%08X", width, height, unsigned(hr));
  // With backBuffer_ empty, Present retries the pending size before it draws anything.
  backBuffer_.Reset();
  pendingWidth_ = width;
  pendingHeight_ = height;
  return false;
}

void Presenter::ReleaseWaitable() {
  // The handle is nulled after closing, so repeated calls close it at most once.
  if (waitable_) CloseHandle(waitable_);
  waitable_ = nullptr;
  waitableEnabled_ = false;
}

void Presenter::Release() {
  // Views and textures are released before the swap chain, and the context and device come last.
  osdSampler_.Reset();
  osdRasterizer_.Reset();
  osdBlend_.Reset();
  osdConstants_.Reset();
  osdPS_.Reset();
  osdVS_.Reset();
  osdSrv_.Reset();
  osdTexture_.Reset();
  rtv_.Reset();
  backBuffer_.Reset();
  swapChain_.Reset();
  context_.Reset();
  device_.Reset();
  ReleaseWaitable();
}

void Presenter::SetOsdText(const std::string& text) {
  // The address check skips copying a string onto itself.
  if (&text != &osdText_) osdText_ = text;
}

void Presenter::CopySource(ID3D11Texture2D* source, uint32_t sourceWidth, uint32_t sourceHeight) {
  // A smaller frame sits centred on black; a larger one is cut to its top-left part.
  const UINT x = width_ > sourceWidth ? (width_ - sourceWidth) / 2 : 0;
  const UINT y = height_ > sourceHeight ? (height_ - sourceHeight) / 2 : 0;
  D3D11_BOX box{};
  // Example: a 1280x720 frame in a 1920x1080 buffer lands at (320, 180), while a 2560x1440 frame
  // in the same buffer is cut to its top-left 1920x1080.
  box.right = std::min(width_, sourceWidth);
  box.bottom = std::min(height_, sourceHeight);
  // A 2D copy still needs a depth range of one slice, front 0 to back 1.
  box.back = 1;
  context_->CopySubresourceRegion(backBuffer_.Get(), 0, x, y, 0, source, 0, &box);
}

void Presenter::Present(ID3D11Texture2D* source, uint32_t sourceWidth, uint32_t sourceHeight, bool vsync) {
  // Nothing is drawn without a swap chain or a source, or after the device is lost.
  if (!swapChain_ || !source || deviceLost_) return;
  // After a failed resize there is nothing to draw into: retry it, and skip the frame if it fails
  // again.
  if (!hasBackBuffer() && (pendingWidth_ == 0 || !ResizeSwapChain(pendingWidth_, pendingHeight_))) return;

  // The wait's result does not matter: after a time-out the frame simply goes on.
  if (waitableEnabled_ && waitable_) WaitForSingleObjectEx(waitable_, 1000, TRUE);

  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The whole buffer is cleared first, so the borders around a smaller frame are black. A
  // zero-sized source leaves only black and the OSD.
  context_->ClearRenderTargetView(rtv_.Get(), black);
  if (sourceWidth != 0 && sourceHeight != 0) CopySource(source, sourceWidth, sourceHeight);
  // The OSD comes after the frame copy, so the box lies on top of it.
  RenderOsdText();
  DrawOsd();

  UINT interval = 0;
  UINT flags = 0;
  // Vsync waits for one vertical blank and is used only outside low-latency mode. Otherwise frames
  // present at once, with tearing allowed when the swap chain was made for it.
  if (!lowLatency_ && vsync) {
    interval = 1;
  } else if (tearing_) {
    flags = DXGI_PRESENT_ALLOW_TEARING;
  }
  const HRESULT hr = swapChain_->Present(interval, flags);
  if (IsDeviceLoss(hr)) {
    // No device re-creation exists: end the session so that the host shows the window itself
    // instead of a frozen overlay.
    LogError("Device lost: 0x%08X", unsigned(hr));
    deviceLost_ = true;
    gApp.running = false;
  } else if (FAILED(hr) && flags != 0) {
    // A present with the tearing flag that fails for any other reason is tried once more with no
    // flags, and that result is not checked.
    swapChain_->Present(interval, 0);
  }
}
