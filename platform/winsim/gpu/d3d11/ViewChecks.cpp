#include "d3d11/ViewChecks.h"

#include "com/Violations.h"
#include "d3d11/D3D11Buffer.h"
#include "d3d11/D3D11Texture2D.h"

namespace winsim {

D3D11Texture2D* TextureForView(D3D11Device* device, ID3D11Resource* resource, UINT bindFlag, const char* call,
                               HRESULT* result) {
  *result = E_INVALIDARG;
  if (!resource) {
    ReportGpuViolation(std::string(call) + " without a resource");
    return nullptr;
  }
  if (dynamic_cast<D3D11Buffer*>(resource)) {
    ReportGpuUnsupported(std::string(call) + " of a buffer");
    return nullptr;
  }
  auto* texture = dynamic_cast<D3D11Texture2D*>(resource);
  if (!texture) {
    ReportGpuViolation(std::string(call) + " of an object that is not a winsim resource");
    return nullptr;
  }
  if (texture->device() != device) {
    ReportGpuViolation(std::string(call) + " of a texture that belongs to another device");
    return nullptr;
  }
  if (!(texture->desc().BindFlags & bindFlag)) {
    ReportGpuViolation(std::string(call) + " of a texture created without the bind flag for it");
    return nullptr;
  }
  *result = S_OK;
  return texture;
}

std::string CheckViewFormat(const D3D11Texture2D& texture, DXGI_FORMAT viewFormat) {
  if (viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == texture.desc().Format) return "";
  return std::string("view format ") + FormatName(viewFormat) + " does not suit a " +
         FormatName(texture.desc().Format) + " texture";
}

}  // namespace winsim
