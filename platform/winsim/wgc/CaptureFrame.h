// A frame handed out by a frame pool. It holds one of the pool's buffers until it is closed or its
// last reference goes. Its surface is made on first use: a texture of the pool's buffer size on the
// pool's device, with the item's picture at (0, 0), clipped to the buffer, and black beyond it.
#pragma once

#include "FramePool.h"
#include "WgcAbi.h"

namespace winsim::wgc {

class CaptureSurface final
    : public RuntimeObject<abi::IDirect3DSurface, ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess> {
 public:
  explicit CaptureSurface(ID3D11Texture2D* texture);
  ~CaptureSurface() override;

  HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) override;

 private:
  ID3D11Texture2D* texture_;  // referenced
};

class CaptureFrame final : public RuntimeObject<abi::IDirect3D11CaptureFrame> {
 public:
  CaptureFrame(FramePool* pool, Arrival arrival);
  ~CaptureFrame() override;

  HRESULT STDMETHODCALLTYPE get_Surface(abi::IDirect3DSurface** surface) override;
  HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* size) override;
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  HRESULT MakeSurface();
  void ReturnBuffer();

  Microsoft::WRL::ComPtr<FramePool> pool_;
  Arrival arrival_;
  Microsoft::WRL::ComPtr<CaptureSurface> surface_;
  bool closed_ = false;
};

}  // namespace winsim::wgc
