// A rasterizer state: fill and cull mode, winding, depth bias and clipping, scissor test.
#pragma once

#include "com/DeviceChild.h"
#include "vk/GraphicsPipelines.h"
#include "winsim/d3d11.h"

namespace winsim {

class D3D11RasterizerState final : public DeviceChild<ID3D11RasterizerState> {
 public:
  // E_INVALIDARG (counted as a violation) for a description Direct3D rejects.
  static HRESULT Create(D3D11Device* device, const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) override;

  const gpu::RasterState& raster() const { return raster_; }
  bool scissorEnable() const { return desc_.ScissorEnable != FALSE; }
  // What RSSetState(NULL) means: solid, back faces culled, clockwise front, depth clip on.
  static gpu::RasterState Default() { return gpu::RasterState{}; }

 private:
  D3D11RasterizerState(D3D11Device* device, const D3D11_RASTERIZER_DESC& desc, const gpu::RasterState& raster);

  D3D11_RASTERIZER_DESC desc_;
  gpu::RasterState raster_;
};

}  // namespace winsim
