#pragma once

#include <cstdint>
#include <string>

#include "interp/ColorMode.h"
#include "platform/platform.h"

// Puts pixels into the overlay window: a flip-model swap chain on the presenting device with its
// back buffer and render-target view, the present path with its pacing, and the on-screen display
// (OSD) drawn over every frame. Main thread only; no locks.
//
// Pacing: in the normal mode the swap chain has a frame-latency waitable object of latency 1 and
// vsync presents wait for a vertical blank, so the frames of one burst leave on consecutive
// refreshes. In low-latency mode nothing waits and every present tears where the system allows.
class Presenter {
 public:
  Presenter() = default;
  ~Presenter() { Release(); }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Makes the swap chain for `hwnd` on `device` (a reference is added), its render-target view and
  // the OSD. False (with one log line) when no swap chain, back buffer, view or OSD pipeline could
  // be made; an OSD texture failure only leaves the OSD off.
  bool Init(HWND hwnd, ID3D11Device* device, uint32_t width, uint32_t height, bool lowLatency, ColorMode colorMode);
  // Step of Init: the swap chain through its three attempts (tearing + waitable, tearing, plain),
  // the HDR colour space and buffer 0.
  bool CreateSwapChain(uint32_t width, uint32_t height);
  // Step of Init: the render-target view of the back buffer.
  bool CreateRenderTarget();
  // Resizes the buffers to the overlay's new size; nothing for the current size or a zero
  // dimension. A failed resize leaves no back buffer; Present then retries it before drawing.
  void Resize(uint32_t width, uint32_t height);
  // Releases everything, in reverse order of creation. Safe to call more than once.
  void Release();

  // Shows `source` (borrowed; in the back buffer's format) centred on black, or its top-left part
  // when larger, with the OSD over it. A lost device is logged once and ends the session
  // (gApp.running is cleared); later calls do nothing.
  void Present(ID3D11Texture2D* source, uint32_t sourceWidth, uint32_t sourceHeight, bool vsync);
  // The OSD text for the next presents: "main" or "main|secondary"; empty hides the OSD.
  void SetOsdText(const std::string& text);

  // OSD steps, public for the pipeline's order of calls and for tests.
  bool CreateOsdTexture();
  bool CreateOsdPipeline();
  void RenderOsdText();
  void DrawOsd();

  // The state tests and the session look at.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool lowLatency() const { return lowLatency_; }
  bool tearing() const { return tearing_; }
  bool waitableEnabled() const { return waitableEnabled_; }
  DXGI_FORMAT backBufferFormat() const { return backBufferFormat_; }
  bool hasBackBuffer() const { return backBuffer_ != nullptr && rtv_ != nullptr; }
  bool osdValid() const { return osdValid_; }
  uint32_t osdTextWidth() const { return osdTextWidth_; }
  uint32_t osdTextHeight() const { return osdTextHeight_; }
  ID3D11Texture2D* osdTexture() const { return osdTexture_.Get(); }
  bool deviceLost() const { return deviceLost_; }
  IDXGISwapChain1* swapChain() const { return swapChain_.Get(); }

  static constexpr uint32_t kOsdTexWidth = 2048;
  static constexpr uint32_t kOsdTexHeight = 128;

 private:
  // ResizeBuffers to `width` × `height` keeping count, format and flags; on success a new back
  // buffer and view. On failure the size is remembered for Present's retry.
  bool ResizeSwapChain(uint32_t width, uint32_t height);
  void CopySource(ID3D11Texture2D* source, uint32_t sourceWidth, uint32_t sourceHeight);
  void ReleaseWaitable();

  HWND hwnd_ = nullptr;
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
  Microsoft::WRL::ComPtr<IDXGISwapChain1> swapChain_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> backBuffer_;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> rtv_;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> osdTexture_;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> osdSrv_;
  Microsoft::WRL::ComPtr<ID3D11VertexShader> osdVS_;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> osdPS_;
  Microsoft::WRL::ComPtr<ID3D11Buffer> osdConstants_;
  Microsoft::WRL::ComPtr<ID3D11BlendState> osdBlend_;
  Microsoft::WRL::ComPtr<ID3D11SamplerState> osdSampler_;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> osdRasterizer_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool lowLatency_ = false;
  bool tearing_ = false;
  ColorMode colorMode_ = ColorMode::Sdr;
  DXGI_FORMAT backBufferFormat_ = DXGI_FORMAT_B8G8R8A8_UNORM;
  std::string osdText_;
  HANDLE waitable_ = nullptr;
  bool waitableEnabled_ = false;
  std::string osdRenderedText_;
  uint32_t osdTextWidth_ = 0;
  uint32_t osdTextHeight_ = 0;
  uint32_t osdTexWidth_ = 0;
  uint32_t osdTexHeight_ = 0;
  bool osdValid_ = false;
  int64_t osdRenderedQpc_ = 0;
  int64_t qpcFrequency_ = 0;
  // A resize that failed, to retry before the next frame is drawn (0 × 0: none).
  uint32_t pendingWidth_ = 0;
  uint32_t pendingHeight_ = 0;
  bool deviceLost_ = false;
};
