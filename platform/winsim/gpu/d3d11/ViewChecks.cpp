/*
 * Validates texture-view requests and resolves them to a texture, format, mip range and Vulkan
 * image view. MakeTextureView first consults injected faults, then TextureForView for the resource
 * and bind flag, then CheckViewFormat and the mip range when the application gave a description.
 * Only then, and only when the caller wants an object, does it make the Vulkan view and fill
 * TextureViewParts.
 */
#include "d3d11/ViewChecks.h"

#include "com/Violations.h"
#include "d3d11/D3D11Buffer.h"
#include "d3d11/D3D11Texture2D.h"
#include "winsim/sim/Faults.h"

namespace winsim {

D3D11Texture2D* TextureForView(D3D11Device* device, ID3D11Resource* resource, UINT bindFlag, const char* call,
                               HRESULT* result) {
  *result = E_INVALIDARG;
  if (!resource) {
    ReportGpuViolation(std::string(call) + " without a resource");
    return nullptr;
  }
  // Buffers are tested before the texture cast so that a buffer view is reported as unsupported
  // rather than as a violation.
  if (dynamic_cast<D3D11Buffer*>(resource)) {
    ReportGpuUnsupported(std::string(call) + " of a buffer");
    return nullptr;
  }
  auto* texture = dynamic_cast<D3D11Texture2D*>(resource);
  if (!texture) {
    ReportGpuViolation(std::string(call) + " of an object that is not a winsim resource");
    return nullptr;
  }
  // A view must live on the same device as its texture; a texture from another device is rejected
  // even if otherwise valid.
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

HRESULT MakeTextureView(D3D11Device* device, ID3D11Resource* resource, const ViewRequest& request,
                        bool makeView, TextureViewParts* parts) {
  const std::string call = request.call;
  // An injected fault wins before any validation, so it is returned even for requests that would
  // be rejected.
  if (auto fault = FaultFor(("ID3D11Device::" + call).c_str())) return fault->result;
  HRESULT hr;
  D3D11Texture2D* texture = TextureForView(device, resource, request.bindFlag, request.call, &hr);
  if (!texture) return hr;
  const uint32_t levels = texture->desc().MipLevels;
  uint32_t first = 0;
  // Without a description: mipCount UINT(-1) takes every level, otherwise only level 0 (the
  // request's default count is 1).
  uint32_t count = request.mipCount == UINT(-1) ? levels : 1;
  if (request.described) {
    if (!request.texture2D) {
      ReportGpuUnsupported(call + ": only TEXTURE2D views");
      return E_INVALIDARG;
    }
    if (std::string why = CheckViewFormat(*texture, request.format); !why.empty()) {
      ReportGpuViolation(call + ": " + why);
      return E_INVALIDARG;
    }
    first = request.firstMip;
    // With 4 levels, firstMip 1 and mipCount UINT(-1) give count 3; firstMip 4 is rejected because
    // first must be below levels.
    count = request.mipCount == UINT(-1) ? levels - first : request.mipCount;
    if (first >= levels || count == 0 || count > levels - first) {
      ReportGpuViolation(call + ": mip range outside the texture");
      return E_INVALIDARG;
    }
  }
  // Validation only: returns before any Vulkan work, leaving `parts` untouched.
  if (!makeView) return S_FALSE;
  std::string error;
  auto view = gpu::GpuImageView::Create(texture->image(), texture->format().vkFormat, first, count, &error);
  if (!view) {
    ReportGpuUnsupported(call + ": " + error);
    // A Vulkan failure is reported as unsupported, not as an application violation, and surfaces
    // as E_OUTOFMEMORY.
    return E_OUTOFMEMORY;
  }
  parts->texture = texture;
  parts->format = texture->desc().Format;
  parts->firstMip = first;
  parts->mipCount = count;
  parts->view = std::move(view);
  return S_OK;
}

}  // namespace winsim
