/*
 * Implements the frames the pool hands out and the Direct3D surface each one exposes. A frame
 * keeps its Arrival until asked for a surface. It then composes the stored desktop state into a
 * texture once and caches it. Closing or destroying the frame returns its buffer to the pool.
 */
#include "CaptureFrame.h"

#include <algorithm>
#include <vector>

#include "winsim/sim/World.h"

namespace winsim::wgc {

CaptureSurface::CaptureSurface(ID3D11Texture2D* texture) : texture_(texture) { texture_->AddRef(); }

CaptureSurface::~CaptureSurface() { texture_->Release(); }

// Requests go to the texture's QueryInterface, so asking for ID3D11Texture2D yields the frame's
// texture.
HRESULT STDMETHODCALLTYPE CaptureSurface::GetInterface(REFIID iid, void** p) {
  if (!p) return E_POINTER;
  return texture_->QueryInterface(iid, p);
}

CaptureFrame::CaptureFrame(FramePool* pool, Arrival arrival) : pool_(pool), arrival_(std::move(arrival)) {}

CaptureFrame::~CaptureFrame() { ReturnBuffer(); }

void CaptureFrame::ReturnBuffer() {
  // closed_ makes this idempotent, so Close followed by the destructor frees the buffer only once.
  if (closed_) return;
  closed_ = true;
  pool_->ReturnBuffer(arrival_.generation);
}

HRESULT STDMETHODCALLTYPE CaptureFrame::get_Surface(abi::IDirect3DSurface** surface) {
  if (!surface) return E_POINTER;
  *surface = nullptr;
  if (closed_) return RO_E_CLOSED;
  // The surface is built on first request and shared afterwards; each caller gets its own
  // reference.
  if (!surface_) {
    if (HRESULT hr = MakeSurface(); FAILED(hr)) return hr;
  }
  surface_->AddRef();
  *surface = surface_.Get();
  return S_OK;
}

HRESULT CaptureFrame::MakeSurface() {
  const Compositor& compositor = World::Get().compositor();
  Image picture;
  const bool drawn = arrival_.item->IsWindow()
                         ? compositor.ComposeWindow(arrival_.state, arrival_.item->window(), picture)
                         : (compositor.Compose(arrival_.state, arrival_.item->MonitorRect(), picture), true);
  const int32_t width = arrival_.bufferSize.Width, height = arrival_.bufferSize.Height;
  // Every pixel starts as opaque black. Example: a 1024 by 500 picture in an 800 by 600 buffer
  // fills 800 columns of rows 0 to 499 and leaves rows 500 to 599 black.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u);
  if (drawn) {
    const int32_t w = std::min(width, picture.width), h = std::min(height, picture.height);
    for (int32_t y = 0; y < h; ++y) {
      std::copy_n(&picture.At(0, y), w, &pixels[size_t(y) * size_t(width)]);
    }
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = UINT(width);
  desc.Height = UINT(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // The row pitch is width * 4 bytes because each pixel is one uint32_t.
  const D3D11_SUBRESOURCE_DATA data{pixels.data(), UINT(width) * 4, 0};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  if (HRESULT hr = arrival_.device->CreateTexture2D(&desc, &data, &texture); FAILED(hr)) return hr;
  surface_.Attach(new CaptureSurface(texture.Get()));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFrame::get_ContentSize(SizeInt32* size) {
  if (!size) return E_POINTER;
  *size = arrival_.contentSize;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFrame::Close() {
  if (auto fault = FaultResult("Direct3D11CaptureFrame::Close")) return *fault;
  ReturnBuffer();
  return S_OK;
}

}  // namespace winsim::wgc
