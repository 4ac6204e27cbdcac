// D3D11CreateDevice: a device on a scene adapter (or the system's first hardware adapter, or its
// software adapter for WARP), at the first requested feature level the GPU supports.
#include <cstdio>
#include <string>

#include "com/Violations.h"
#include "d3d11/D3D11Device.h"
#include "dxgi/DxgiAdapter.h"
#include "dxgi/DxgiFactory.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace {

using winsim::ReportGpuViolation;

// True only for the nine levels from 9_1 to 12_1. Any other value in the requested array makes
// D3D11CreateDevice fail with E_INVALIDARG.
bool IsFeatureLevel(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
    case D3D_FEATURE_LEVEL_12_0:
    case D3D_FEATURE_LEVEL_12_1:
      return true;
  }
  return false;
}

// The scene GPU of the first adapter whose software flag is `software`, or -1.
int FirstGpu(bool software) {
  // Adapters are numbered by their position in the scene's GPU list; the index returned here is
  // the one DxgiAdapter is built with.
  const auto& gpus = winsim::World::Get().scene().gpus;
  for (size_t i = 0; i < gpus.size(); ++i) {
    if (((gpus[i].flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) == software) return int(i);
  }
  return -1;
}

}  // namespace

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                                 const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                                 ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                 ID3D11DeviceContext** ppImmediateContext) {
  // Both out-pointers are cleared before any check, so every failure leaves them null.
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;
  if (auto fault = winsim::FaultFor("D3D11CreateDevice")) return fault->result;
  if (SDKVersion != D3D11_SDK_VERSION) {
    ReportGpuViolation("D3D11CreateDevice: SDKVersion is not D3D11_SDK_VERSION");
    return E_INVALIDARG;
  }
  // Adapter and UNKNOWN go together: a given adapter requires D3D_DRIVER_TYPE_UNKNOWN, and UNKNOWN
  // requires an adapter.
  if ((pAdapter != nullptr) != (DriverType == D3D_DRIVER_TYPE_UNKNOWN)) {
    ReportGpuViolation("D3D11CreateDevice: an adapter goes with D3D_DRIVER_TYPE_UNKNOWN, and only with it");
    return E_INVALIDARG;
  }
  if (Software && DriverType != D3D_DRIVER_TYPE_SOFTWARE) {
    ReportGpuViolation("D3D11CreateDevice: a software module without D3D_DRIVER_TYPE_SOFTWARE");
    return E_INVALIDARG;
  }

  // The adapter: given, or found like the system finds it.
  Microsoft::WRL::ComPtr<winsim::DxgiAdapter> adapter;
  if (pAdapter) {
    // Only adapters of winsim's own class carry a scene GPU index; any other adapter is refused.
    auto* ours = dynamic_cast<winsim::DxgiAdapter*>(pAdapter);
    if (!ours) {
      ReportGpuViolation("D3D11CreateDevice: an adapter that winsim did not make");
      return E_INVALIDARG;
    }
    adapter = ours;
  } else {
    // Driver types other than HARDWARE and WARP, such as SOFTWARE or REFERENCE, leave gpu at -1
    // and fail with DXGI_ERROR_UNSUPPORTED.
    int gpu = -1;
    if (DriverType == D3D_DRIVER_TYPE_HARDWARE) gpu = FirstGpu(false);
    if (DriverType == D3D_DRIVER_TYPE_WARP) gpu = FirstGpu(true);
    if (gpu < 0) return DXGI_ERROR_UNSUPPORTED;
    Microsoft::WRL::ComPtr<winsim::DxgiFactory> factory;
    // A fresh factory is made only to parent the adapter. Both ComPtrs drop their references when
    // this function returns, and the device keeps the adapter alive through its own AddRef.
    factory.Attach(new winsim::DxgiFactory());
    adapter.Attach(new winsim::DxgiAdapter(factory.Get(), size_t(gpu)));
  }

  // The feature level: the first requested one the GPU supports.
  static const D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                     D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                     D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  if (pFeatureLevels && FeatureLevels == 0) {
    ReportGpuViolation("D3D11CreateDevice: a feature-level array of length 0");
    return E_INVALIDARG;
  }
  const D3D_FEATURE_LEVEL* levels = pFeatureLevels ? pFeatureLevels : kDefaultLevels;
  const UINT count = pFeatureLevels ? FeatureLevels : UINT(std::size(kDefaultLevels));
  const uint32_t maxLevel = winsim::World::Get().scene().gpus[adapter->gpuIndex()].maxFeatureLevel;
  D3D_FEATURE_LEVEL chosen{};
  bool found = false;
  // The loop does not stop at the first match, so an unknown level anywhere in the array still
  // fails the call.
  for (UINT i = 0; i < count; ++i) {
    if (!IsFeatureLevel(levels[i])) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%X", unsigned(levels[i]));
      ReportGpuViolation(std::string("D3D11CreateDevice: unknown feature level ") + hex);
      return E_INVALIDARG;
    }
    // Feature-level values grow with the version, so one comparison with the GPU's maximum decides
    // support. Example: a request of {12_0, 11_0, 10_0} on a GPU whose maximum is 11_0 skips 12_0
    // and chooses 11_0.
    if (!found && uint32_t(levels[i]) <= maxLevel) {
      chosen = levels[i];
      found = true;
    }
  }
  if (!found) return DXGI_ERROR_UNSUPPORTED;
  // The level is written before the out-pointer check, so a query that passes only pFeatureLevel
  // still learns the level.
  if (pFeatureLevel) *pFeatureLevel = chosen;
  // Without out-parameters the call only says whether it would succeed.
  if (!ppDevice && !ppImmediateContext) return S_FALSE;

  std::string error;
  // Each device gets its own Vulkan device. If none can be made, the error is printed to stderr
  // and the call returns DXGI_ERROR_UNSUPPORTED.
  auto vulkan = winsim::gpu::VulkanDevice::Create(&error);
  if (!vulkan) {
    std::fprintf(stderr, "winsim gpu: no GPU device: %s\n", error.c_str());
    return DXGI_ERROR_UNSUPPORTED;
  }
  auto* device = new winsim::D3D11Device(std::move(vulkan), adapter.Get(), chosen, Flags);
  // When only the context is requested, the context's reference is the one that keeps the device
  // alive.
  if (ppImmediateContext) device->GetImmediateContext(ppImmediateContext);
  if (ppDevice) {
    *ppDevice = device;
  } else {
    device->Release();  // the context keeps it
  }
  return S_OK;
}
