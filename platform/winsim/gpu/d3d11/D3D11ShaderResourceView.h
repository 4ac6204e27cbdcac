// A shader-resource view of a range of a 2-D texture's mip levels, in the texture's format.
#pragma once

#include "d3d11/ViewChecks.h"

namespace winsim {

class D3D11ShaderResourceView final
    : public TextureView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
 public:
  // Checks the view against its resource and Direct3D's rules; E_INVALIDARG (counted as a
  // violation) for what Direct3D rejects.
  static HRESULT Create(D3D11Device* device, ID3D11Resource* resource,
                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** out);

  uint32_t firstMip() const { return desc().Texture2D.MostDetailedMip; }
  uint32_t mipCount() const { return desc().Texture2D.MipLevels; }

 private:
  using TextureView::TextureView;
};

}  // namespace winsim
