/*
 * Creates blend-state objects for the simulated device. Create checks the description and
 * translates each checked render target's D3D11 factors and operations into Vulkan ones. The
 * object keeps the original description for GetDesc together with the translated first target.
 */
#include "d3d11/D3D11BlendState.h"

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "winsim/sim/Faults.h"

namespace winsim {
namespace {

// Colour factors are refused for the alpha channel by returning false, although *out is still
// written; values outside the switch also give false.
bool ToFactor(D3D11_BLEND blend, bool alpha, VkBlendFactor* out) {
  switch (blend) {
    case D3D11_BLEND_ZERO: *out = VK_BLEND_FACTOR_ZERO; return true;
    case D3D11_BLEND_ONE: *out = VK_BLEND_FACTOR_ONE; return true;
    case D3D11_BLEND_SRC_COLOR: *out = VK_BLEND_FACTOR_SRC_COLOR; return !alpha;
    case D3D11_BLEND_INV_SRC_COLOR: *out = VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR; return !alpha;
    case D3D11_BLEND_SRC_ALPHA: *out = VK_BLEND_FACTOR_SRC_ALPHA; return true;
    case D3D11_BLEND_INV_SRC_ALPHA: *out = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA; return true;
    case D3D11_BLEND_DEST_ALPHA: *out = VK_BLEND_FACTOR_DST_ALPHA; return true;
    case D3D11_BLEND_INV_DEST_ALPHA: *out = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA; return true;
    case D3D11_BLEND_DEST_COLOR: *out = VK_BLEND_FACTOR_DST_COLOR; return !alpha;
    case D3D11_BLEND_INV_DEST_COLOR: *out = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR; return !alpha;
    case D3D11_BLEND_SRC_ALPHA_SAT: *out = VK_BLEND_FACTOR_SRC_ALPHA_SATURATE; return true;
    case D3D11_BLEND_BLEND_FACTOR: *out = VK_BLEND_FACTOR_CONSTANT_COLOR; return true;
    case D3D11_BLEND_INV_BLEND_FACTOR: *out = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR; return true;
  }
  return false;
}

bool ToOp(D3D11_BLEND_OP op, VkBlendOp* out) {
  switch (op) {
    case D3D11_BLEND_OP_ADD: *out = VK_BLEND_OP_ADD; return true;
    case D3D11_BLEND_OP_SUBTRACT: *out = VK_BLEND_OP_SUBTRACT; return true;
    case D3D11_BLEND_OP_REV_SUBTRACT: *out = VK_BLEND_OP_REVERSE_SUBTRACT; return true;
    case D3D11_BLEND_OP_MIN: *out = VK_BLEND_OP_MIN; return true;
    case D3D11_BLEND_OP_MAX: *out = VK_BLEND_OP_MAX; return true;
  }
  return false;
}

}  // namespace

HRESULT D3D11BlendState::Create(D3D11Device* device, const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  if (auto fault = FaultFor("ID3D11Device::CreateBlendState")) return fault->result;
  if (!desc) {
    ReportGpuViolation("CreateBlendState: no description");
    return E_INVALIDARG;
  }
  // Without independent blending only RenderTarget[0] is checked; with it all eight are validated,
  // but only the first is kept.
  const int targets = desc->IndependentBlendEnable ? 8 : 1;
  gpu::BlendTarget first;
  for (int i = 0; i < targets; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& rt = desc->RenderTarget[i];
    gpu::BlendTarget t;
    t.enable = rt.BlendEnable != FALSE;
    // Only the low four bits (red, green, blue, alpha) are meaningful, and any higher bit is a
    // violation.
    t.writeMask = rt.RenderTargetWriteMask & 0xF;
    if (rt.RenderTargetWriteMask & ~0xF) {
      ReportGpuViolation("CreateBlendState: unknown write-mask bits");
      return E_INVALIDARG;
    }
    // Factors and operations are validated only when blending is enabled, so a disabled target may
    // hold any values.
    if (t.enable && (!ToFactor(rt.SrcBlend, false, &t.srcColor) || !ToFactor(rt.DestBlend, false, &t.dstColor) ||
                     !ToFactor(rt.SrcBlendAlpha, true, &t.srcAlpha) ||
                     !ToFactor(rt.DestBlendAlpha, true, &t.dstAlpha) || !ToOp(rt.BlendOp, &t.colorOp) ||
                     !ToOp(rt.BlendOpAlpha, &t.alphaOp))) {
      ReportGpuViolation("CreateBlendState: invalid blend factor or operation for render target " +
                         std::to_string(i));
      return E_INVALIDARG;
    }
    if (i == 0) first = t;
  }
  // Checked after the targets, so an invalid target is reported first; this is reported as
  // winsim's limit, not as a counted violation.
  if (desc->AlphaToCoverageEnable) {
    ReportGpuUnsupported("CreateBlendState: alpha to coverage");
    return E_INVALIDARG;
  }
  // A null out pointer only validates the description and returns S_FALSE without making an
  // object.
  if (!out) return S_FALSE;
  *out = new D3D11BlendState(device, *desc, first);
  return S_OK;
}

// The DeviceChild base starts with one external reference, which also adds a reference to the
// device.
D3D11BlendState::D3D11BlendState(D3D11Device* device, const D3D11_BLEND_DESC& desc, const gpu::BlendTarget& target)
    : DeviceChild(device, device->asInterface()), desc_(desc), target_(target) {}

HRESULT D3D11BlendState::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11BlendState)) {
    *ppvObject = static_cast<ID3D11BlendState*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11BlendState::GetDesc(D3D11_BLEND_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

}  // namespace winsim
