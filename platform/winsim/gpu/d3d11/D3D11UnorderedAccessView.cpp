/*
 * Creates unordered-access views, each a single mip level of a texture bound with
 * D3D11_BIND_UNORDERED_ACCESS, checked and built by the shared mip-slice path of TextureView.
 */
#include "d3d11/D3D11UnorderedAccessView.h"

namespace winsim {

HRESULT D3D11UnorderedAccessView::Create(D3D11Device* device, ID3D11Resource* resource,
                                         const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                         ID3D11UnorderedAccessView** out) {
  return CreateMipSliceView<D3D11UnorderedAccessView, D3D11_UAV_DIMENSION_TEXTURE2D>(
      device, resource, desc, out, "CreateUnorderedAccessView", D3D11_BIND_UNORDERED_ACCESS);
}

}  // namespace winsim
