// A sampler state: Direct3D's filter, addressing, LOD and border colour as a Vulkan sampler.
#pragma once

#include <memory>

#include "com/DeviceChild.h"
#include "vk/GpuSampler.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11SamplerState final : public DeviceChild<ID3D11SamplerState> {
 public:
  // E_INVALIDARG (counted as a violation) for a description Direct3D rejects.
  static HRESULT Create(D3D11Device* device, const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) override;

  const gpu::GpuSampler& sampler() const { return *sampler_; }

 private:
  D3D11SamplerState(D3D11Device* device, const D3D11_SAMPLER_DESC& desc, std::shared_ptr<gpu::GpuSampler> sampler);

  D3D11_SAMPLER_DESC desc_;
  std::shared_ptr<gpu::GpuSampler> sampler_;
};

}  // namespace winsim
