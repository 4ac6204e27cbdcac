/*
 * Validates a D3D11_SAMPLER_DESC and builds a Vulkan sampler for it, owned by a COM object. Create
 * decodes the filter bits into mip, mag and min modes plus anisotropy and comparison, and maps
 * each address mode through ToAddressMode. It clamps the LOD range and then asks GpuSampler to
 * build the sampler. A description Direct3D rejects is reported as a violation; a sampler that
 * cannot be built is reported as unsupported. The object keeps the original description for
 * GetDesc.
 */
#include "d3d11/D3D11SamplerState.h"

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "winsim/sim/Faults.h"

namespace winsim {
namespace {

// Returns false and leaves *out untouched for any value outside the five Direct3D address modes;
// Create treats that as an invalid description.
bool ToAddressMode(D3D11_TEXTURE_ADDRESS_MODE mode, VkSamplerAddressMode* out) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
      *out = VK_SAMPLER_ADDRESS_MODE_REPEAT;
      return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR:
      *out = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
      return true;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
      *out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      return true;
    case D3D11_TEXTURE_ADDRESS_BORDER:
      *out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
      return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
      *out = VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
      return true;
  }
  return false;
}

}  // namespace

HRESULT D3D11SamplerState::Create(D3D11Device* device, const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  if (auto fault = FaultFor("ID3D11Device::CreateSamplerState")) return fault->result;
  auto reject = [](const std::string& why) {
    ReportGpuViolation("CreateSamplerState: " + why);
    return E_INVALIDARG;
  };
  if (!desc) return reject("no description");
  const D3D11_SAMPLER_DESC& d = *desc;
  // D3D11_FILTER encodes mip (bit 0), mag (bit 2), min (bit 4) as point 0 / linear 1, anisotropy
  // as 0x40 with all three linear, and comparison as 0x80.
  const UINT filter = UINT(d.Filter);
  // Values from 0x100 up are the minimum and maximum reduction filters. They are reported as
  // unsupported rather than invalid.
  if (filter >= 0x100) {
    ReportGpuUnsupported("CreateSamplerState: minimum and maximum filters");
    return E_INVALIDARG;
  }
  // 0xD5 is bits 0, 2, 4, 6 and 7 together, so any other bit set is no defined filter; 0x02, for
  // example, is rejected.
  if ((filter & ~0xD5u) != 0) return reject("unknown filter " + std::to_string(filter));
  const bool anisotropic = (filter & 0x40) != 0;
  // Anisotropy requires all three linear bits. 0x55 passes; 0x41 is rejected.
  if (anisotropic && (filter & 0x15) != 0x15) return reject("unknown filter " + std::to_string(filter));
  const bool comparison = (filter & 0x80) != 0;

  gpu::SamplerDesc s;
  s.mipmapMode = (filter & 0x01) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  s.magFilter = (filter & 0x04) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  s.minFilter = (filter & 0x10) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  if (!ToAddressMode(d.AddressU, &s.addressU) || !ToAddressMode(d.AddressV, &s.addressV) ||
      !ToAddressMode(d.AddressW, &s.addressW)) {
    return reject("unknown address mode");
  }
  if (anisotropic) {
    if (d.MaxAnisotropy < 1 || d.MaxAnisotropy > 16) return reject("MaxAnisotropy outside 1..16");
    s.maxAnisotropy = float(d.MaxAnisotropy);
  }
  if (comparison) {
    if (d.ComparisonFunc < D3D11_COMPARISON_NEVER || d.ComparisonFunc > D3D11_COMPARISON_ALWAYS) {
      return reject("unknown comparison function");
    }
    s.compareEnable = true;
    // D3D11_COMPARISON_FUNC is VkCompareOp plus one.
    s.compareOp = VkCompareOp(d.ComparisonFunc - 1);
  }
  if (d.MinLOD > d.MaxLOD) return reject("MinLOD greater than MaxLOD");
  s.mipLodBias = d.MipLODBias;
  // A negative MinLOD is raised to 0. A MaxLOD at or above D3D11_FLOAT32_MAX becomes
  // VK_LOD_CLAMP_NONE, which leaves the top of the LOD range unclamped.
  s.minLod = d.MinLOD < 0 ? 0.0f : d.MinLOD;
  s.maxLod = d.MaxLOD >= D3D11_FLOAT32_MAX ? VK_LOD_CLAMP_NONE : d.MaxLOD;
  for (int i = 0; i < 4; ++i) s.borderColor[size_t(i)] = d.BorderColor[i];
  // A null out pointer stops after validation with S_FALSE, and no Vulkan sampler is created.
  if (!out) return S_FALSE;

  std::string error;
  auto sampler = gpu::GpuSampler::Create(device->vulkan(), s, &error);
  if (!sampler) {
    ReportGpuUnsupported("CreateSamplerState: " + error);
    // A failure to build the sampler is reported as unsupported but returned as E_OUTOFMEMORY.
    return E_OUTOFMEMORY;
  }
  *out = new D3D11SamplerState(device, d, std::move(sampler));
  return S_OK;
}

D3D11SamplerState::D3D11SamplerState(D3D11Device* device, const D3D11_SAMPLER_DESC& desc,
                                     std::shared_ptr<gpu::GpuSampler> sampler)
    : DeviceChild(device, device->asInterface()), desc_(desc), sampler_(std::move(sampler)) {}

HRESULT D3D11SamplerState::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11SamplerState)) {
    *ppvObject = static_cast<ID3D11SamplerState*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

void D3D11SamplerState::GetDesc(D3D11_SAMPLER_DESC* pDesc) {
  if (pDesc) *pDesc = desc_;
}

}  // namespace winsim
