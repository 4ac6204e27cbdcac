#include "d3d11/D3D11UnorderedAccessView.h"

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "d3d11/ViewChecks.h"
#include "winsim/sim/Faults.h"

namespace winsim {

HRESULT D3D11UnorderedAccessView::Create(D3D11Device* device, ID3D11Resource* resource,
                                         const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                         ID3D11UnorderedAccessView** out) {
  if (auto fault = FaultFor("ID3D11Device::CreateUnorderedAccessView")) return fault->result;
  HRESULT hr;
  D3D11Texture2D* texture =
      TextureForView(device, resource, D3D11_BIND_UNORDERED_ACCESS, "CreateUnorderedAccessView", &hr);
  if (!texture) return hr;
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = texture->desc().Format;
  d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  d.Texture2D.MipSlice = 0;
  if (desc) {
    if (desc->ViewDimension != D3D11_UAV_DIMENSION_TEXTURE2D) {
      ReportGpuUnsupported("CreateUnorderedAccessView: only TEXTURE2D views");
      return E_INVALIDARG;
    }
    if (std::string why = CheckViewFormat(*texture, desc->Format); !why.empty()) {
      ReportGpuViolation("CreateUnorderedAccessView: " + why);
      return E_INVALIDARG;
    }
    if (desc->Texture2D.MipSlice >= texture->desc().MipLevels) {
      ReportGpuViolation("CreateUnorderedAccessView: mip slice outside the texture");
      return E_INVALIDARG;
    }
    d.Texture2D.MipSlice = desc->Texture2D.MipSlice;
  }
  if (!out) return S_FALSE;
  std::string error;
  auto view = gpu::GpuImageView::Create(texture->image(), texture->format().vkFormat, d.Texture2D.MipSlice, 1, &error);
  if (!view) {
    ReportGpuUnsupported("CreateUnorderedAccessView: " + error);
    return E_OUTOFMEMORY;
  }
  *out = new D3D11UnorderedAccessView(device, texture, d, std::move(view));
  return S_OK;
}

D3D11UnorderedAccessView::D3D11UnorderedAccessView(D3D11Device* device, D3D11Texture2D* texture,
                                                   const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                                                   std::shared_ptr<gpu::GpuImageView> view)
    : DeviceChild(device, device->asInterface()), texture_(texture), desc_(desc), view_(std::move(view)) {}

HRESULT D3D11UnorderedAccessView::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11View) ||
      riid == __uuidof(ID3D11UnorderedAccessView)) {
    *ppvObject = static_cast<ID3D11UnorderedAccessView*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11UnorderedAccessView::GetResource(ID3D11Resource** ppResource) {
  if (!ppResource) return;
  texture_->AddRef();
  *ppResource = texture_.Get();
}

void D3D11UnorderedAccessView::GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

}  // namespace winsim
