// A blend state. winsim draws to one render target, so render target 0's blend applies.
#pragma once

#include "com/DeviceChild.h"
#include "vk/GraphicsPipelines.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11BlendState final : public DeviceChild<ID3D11BlendState> {
 public:
  // E_INVALIDARG (counted as a violation) for a description Direct3D rejects.
  static HRESULT Create(D3D11Device* device, const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* pDesc) override;

  const gpu::BlendTarget& target() const { return target_; }
  // What OMSetBlendState(NULL) means: blending off, all channels written.
  static gpu::BlendTarget Default() { return gpu::BlendTarget{}; }

 private:
  D3D11BlendState(D3D11Device* device, const D3D11_BLEND_DESC& desc, const gpu::BlendTarget& target);

  D3D11_BLEND_DESC desc_;
  gpu::BlendTarget target_;
};

}  // namespace winsim
