/*
 * Creates render-target views through the shared mip-slice helper. It passes the helper the 2-D
 * view dimension, the call name used in messages and the render-target bind flag.
 */
#include "d3d11/D3D11RenderTargetView.h"

namespace winsim {

HRESULT D3D11RenderTargetView::Create(D3D11Device* device, ID3D11Resource* resource,
                                      const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out) {
  return CreateMipSliceView<D3D11RenderTargetView, D3D11_RTV_DIMENSION_TEXTURE2D>(
      device, resource, desc, out, "CreateRenderTargetView", D3D11_BIND_RENDER_TARGET);
}

}  // namespace winsim
