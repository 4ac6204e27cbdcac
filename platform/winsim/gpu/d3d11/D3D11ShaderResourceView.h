// A shader-resource view of a range of a 2-D texture's mip levels, in the texture's format.
#pragma once

#include <memory>

#include "com/DeviceChild.h"
#include "d3d11/D3D11Texture2D.h"
#include "vk/GpuImageView.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView> {
 public:
  // Checks the view against its resource and Direct3D's rules; E_INVALIDARG (counted as a
  // violation) for what Direct3D rejects.
  static HRESULT Create(D3D11Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                        ID3D11ShaderResourceView** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) override;

  D3D11Texture2D* texture() const { return texture_.Get(); }
  const gpu::GpuImageView& view() const { return *view_; }
  uint32_t firstMip() const { return desc_.Texture2D.MostDetailedMip; }
  uint32_t mipCount() const { return desc_.Texture2D.MipLevels; }

 private:
  D3D11ShaderResourceView(D3D11Device* device, D3D11Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                          std::shared_ptr<gpu::GpuImageView> view);

  InternalRef<D3D11Texture2D> texture_;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
  std::shared_ptr<gpu::GpuImageView> view_;
};

}  // namespace winsim
