#include "d3d11/D3D11ShaderResourceView.h"

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "d3d11/ViewChecks.h"
#include "winsim/sim/Faults.h"

namespace winsim {

HRESULT D3D11ShaderResourceView::Create(D3D11Device* device, ID3D11Resource* resource,
                                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out) {
  if (auto fault = FaultFor("ID3D11Device::CreateShaderResourceView")) return fault->result;
  HRESULT hr;
  D3D11Texture2D* texture =
      TextureForView(device, resource, D3D11_BIND_SHADER_RESOURCE, "CreateShaderResourceView", &hr);
  if (!texture) return hr;
  const uint32_t levels = texture->desc().MipLevels;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = texture->desc().Format;
  d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  d.Texture2D.MostDetailedMip = 0;
  d.Texture2D.MipLevels = levels;
  if (desc) {
    if (desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D) {
      ReportGpuUnsupported("CreateShaderResourceView: only TEXTURE2D views");
      return E_INVALIDARG;
    }
    if (std::string why = CheckViewFormat(*texture, desc->Format); !why.empty()) {
      ReportGpuViolation("CreateShaderResourceView: " + why);
      return E_INVALIDARG;
    }
    const uint32_t first = desc->Texture2D.MostDetailedMip;
    // MipLevels -1 means all levels from the first.
    const uint32_t count = desc->Texture2D.MipLevels == UINT(-1) ? levels - first : desc->Texture2D.MipLevels;
    if (first >= levels || count == 0 || count > levels - first) {
      ReportGpuViolation("CreateShaderResourceView: mip range outside the texture");
      return E_INVALIDARG;
    }
    d.Texture2D.MostDetailedMip = first;
    d.Texture2D.MipLevels = count;
  }
  if (!out) return S_FALSE;
  std::string error;
  auto view = gpu::GpuImageView::Create(texture->image(), texture->format().vkFormat, d.Texture2D.MostDetailedMip,
                                        d.Texture2D.MipLevels, &error);
  if (!view) {
    ReportGpuUnsupported("CreateShaderResourceView: " + error);
    return E_OUTOFMEMORY;
  }
  *out = new D3D11ShaderResourceView(device, texture, d, std::move(view));
  return S_OK;
}

D3D11ShaderResourceView::D3D11ShaderResourceView(D3D11Device* device, D3D11Texture2D* texture,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                                                 std::shared_ptr<gpu::GpuImageView> view)
    : DeviceChild(device, device->asInterface()), texture_(texture), desc_(desc), view_(std::move(view)) {}

HRESULT D3D11ShaderResourceView::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11View) ||
      riid == __uuidof(ID3D11ShaderResourceView)) {
    *ppvObject = static_cast<ID3D11ShaderResourceView*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11ShaderResourceView::GetResource(ID3D11Resource** ppResource) {
  if (!ppResource) return;
  texture_->AddRef();
  *ppResource = texture_.Get();
}

void D3D11ShaderResourceView::GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

}  // namespace winsim
