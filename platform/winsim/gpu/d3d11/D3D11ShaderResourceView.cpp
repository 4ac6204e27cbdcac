/*
 * Creates shader-resource views. It fills a ViewRequest from the optional description and hands it
 * to CreateView for checking. The callback then writes the resolved first mip and mip count back
 * into the stored description as a 2-D view.
 */
#include "d3d11/D3D11ShaderResourceView.h"

namespace winsim {

HRESULT D3D11ShaderResourceView::Create(D3D11Device* device, ID3D11Resource* resource,
                                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out) {
  // Without a description the view takes every level.
  ViewRequest request{"CreateShaderResourceView", D3D11_BIND_SHADER_RESOURCE};
  // UINT(-1) as a count means all remaining levels. The stored description gets the count
  // CreateView resolves, through the callback.
  request.mipCount = UINT(-1);
  if (desc) {
    request.described = true;
    // Any other dimension leaves texture2D false, and CreateView judges the request from that.
    request.texture2D = desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D;
    request.format = desc->Format;
    request.firstMip = desc->Texture2D.MostDetailedMip;
    request.mipCount = desc->Texture2D.MipLevels;
  }
  return CreateView<D3D11ShaderResourceView>(
      device, resource, request, out, [](const TextureViewParts& parts, D3D11_SHADER_RESOURCE_VIEW_DESC* d) {
        d->ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        d->Texture2D.MostDetailedMip = parts.firstMip;
        d->Texture2D.MipLevels = parts.mipCount;
      });
}

}  // namespace winsim
