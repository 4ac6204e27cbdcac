// A windowed flip-model swap chain on the simulated display. Buffer 0 is a Direct3D 11 texture
// (render target and copy destination) that each Present puts on the screen of the window's
// monitor, following the display model: a present with sync interval n is shown n vertical blanks
// after the previously shown frame (at the earliest the next blank); interval 0 is shown at once,
// torn when tearing is allowed. Presented frames go to the world's PresentRecord.
//
// Pacing: frames not yet shown form the queue. A vsync present blocks (on the world's clock) while
// the queue holds the maximum frame latency; the frame-latency waitable object is signalled while
// the queue has room.
#pragma once

#include <memory>

#include "com/ComObject.h"
#include "winsim/d3d11.h"
#include "winsim/dxgi.h"
#include "winsim/dxgi_swapchain.h"
#include "winsim/sim/Image.h"

namespace winsim {

class D3D11Device;

class DxgiSwapChain final : public ComObject<IDXGISwapChain3> {
 public:
  // IDXGIFactory2::CreateSwapChainForHwnd after its argument checks: checks `desc` against DXGI's
  // rules for windowed flip-model swap chains (DXGI_ERROR_INVALID_CALL for what DXGI rejects,
  // E_ACCESSDENIED for a window that already has one) and makes the chain.
  static HRESULT Create(IDXGIFactory* factory, IUnknown* device, HWND hwnd, const DXGI_SWAP_CHAIN_DESC1& desc,
                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGISwapChain1** out);
  ~DxgiSwapChain() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;

  HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                          UINT SwapChainFlags) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* pDesc) override;
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) override;
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) override;
  HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override;
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override;
  HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE ColorSpace,
                                                   UINT* pColorSpaceSupport) override;
  HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE ColorSpace) override;

  // The largest buffer count of a flip-model swap chain.
  static constexpr UINT kMaxBuffers = 16;

 private:
  class FrameQueue;

  DxgiSwapChain(IDXGIFactory* factory, D3D11Device* device, HWND hwnd, const DXGI_SWAP_CHAIN_DESC1& desc);
  HRESULT MakeBackBuffer();
  bool ColorSpaceSupported(DXGI_COLOR_SPACE_TYPE colorSpace) const;
  // Index of the monitor that holds most of the window, or -1 when the window is gone.
  int MonitorOfWindow() const;
  // When the next frame presented with `syncInterval` now is shown, in clock nanoseconds.
  int64_t ShowTime(UINT syncInterval, int64_t nowNs) const;
  // The back buffer as the screen shows it (see PresentedFrame::pixels).
  Image ReadPixels();

  IDXGIFactory* factory_;  // referenced
  D3D11Device* device_;    // referenced
  HWND hwnd_;
  DXGI_SWAP_CHAIN_DESC1 desc_;
  ID3D11Texture2D* backBuffer_ = nullptr;  // referenced; null after a failed resize
  DXGI_COLOR_SPACE_TYPE colorSpace_ = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  uint64_t presents_ = 0;
  int64_t lastShownNs_ = -1;
  std::shared_ptr<FrameQueue> queue_;
};

}  // namespace winsim
