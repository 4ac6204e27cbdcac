/*
 * Turns a D3D11_RASTERIZER_DESC into a gpu::RasterState and wraps the two in a COM object. Create
 * checks for an injected fault first. It then maps the fill and cull modes, reporting unknown
 * values as violations, and copies the winding, clip and bias values. A null out pointer ends the
 * call after validation. The object keeps the original description for GetDesc and the translated
 * state for draws.
 */
#include "d3d11/D3D11RasterizerState.h"

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "winsim/sim/Faults.h"

namespace winsim {

HRESULT D3D11RasterizerState::Create(D3D11Device* device, const D3D11_RASTERIZER_DESC* desc,
                                     ID3D11RasterizerState** out) {
  // An injected fault returns its result before any check, so even a null description gets the
  // fault's code.
  if (auto fault = FaultFor("ID3D11Device::CreateRasterizerState")) return fault->result;
  auto reject = [](const char* why) {
    ReportGpuViolation(std::string("CreateRasterizerState: ") + why);
    return E_INVALIDARG;
  };
  if (!desc) return reject("no description");
  gpu::RasterState r;
  switch (desc->FillMode) {
    case D3D11_FILL_SOLID: r.polygonMode = VK_POLYGON_MODE_FILL; break;
    case D3D11_FILL_WIREFRAME: r.polygonMode = VK_POLYGON_MODE_LINE; break;
    default: return reject("unknown fill mode");
  }
  switch (desc->CullMode) {
    case D3D11_CULL_NONE: r.cullMode = VK_CULL_MODE_NONE; break;
    case D3D11_CULL_FRONT: r.cullMode = VK_CULL_MODE_FRONT_BIT; break;
    case D3D11_CULL_BACK: r.cullMode = VK_CULL_MODE_BACK_BIT; break;
    default: return reject("unknown cull mode");
  }
  // Draws use a y-flipped viewport that puts pixels where Direct3D puts them, so a triangle's
  // winding on screen is the same in both and the flag carries over as is.
  r.frontFace = desc->FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // Clip off becomes depth clamping on. With clip on (any nonzero value), clamping stays off.
  r.depthClamp = desc->DepthClipEnable == FALSE;
  r.depthBias = desc->DepthBias;
  r.depthBiasClamp = desc->DepthBiasClamp;
  r.slopeScaledDepthBias = desc->SlopeScaledDepthBias;
  // A null out pointer makes this a validation-only call: the description was accepted, nothing is
  // created, and the result is S_FALSE.
  if (!out) return S_FALSE;
  *out = new D3D11RasterizerState(device, *desc, r);
  return S_OK;
}

D3D11RasterizerState::D3D11RasterizerState(D3D11Device* device, const D3D11_RASTERIZER_DESC& desc,
                                           const gpu::RasterState& raster)
    : DeviceChild(device, device->asInterface()), desc_(desc), raster_(raster) {}

HRESULT D3D11RasterizerState::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) ||
      riid == __uuidof(ID3D11RasterizerState)) {
    *ppvObject = static_cast<ID3D11RasterizerState*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11RasterizerState::GetDesc(D3D11_RASTERIZER_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

}  // namespace winsim
