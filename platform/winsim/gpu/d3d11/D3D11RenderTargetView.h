// A render-target view of one mip level of a 2-D texture, in the texture's format.
#pragma once

#include "d3d11/ViewChecks.h"

namespace winsim {

class D3D11RenderTargetView final
    : public TextureView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
 public:
  // Checks the view against its resource and Direct3D's rules; E_INVALIDARG (counted as a
  // violation) for what Direct3D rejects.
  static HRESULT Create(D3D11Device* device, ID3D11Resource* resource,
                        const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out);

  uint32_t mip() const { return desc().Texture2D.MipSlice; }

 private:
  using TextureView::TextureView;
};

}  // namespace winsim
