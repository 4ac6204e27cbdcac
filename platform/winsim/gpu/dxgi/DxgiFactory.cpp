/*
 * Implements the DXGI factory over the world's scene: adapters are made fresh on each enumeration,
 * indexed by scene GPU, either directly or through GpuOrder for a GPU preference. QueryInterface
 * always answers the base factory interfaces but the numbered IDXGIFactory1 to IDXGIFactory6 only
 * as the scene offers them. Swap-chain creation checks its arguments here and hands off to
 * DxgiSwapChain::Create; tearing support and window association read the scene and the simulated
 * desktop.
 */
#include "dxgi/DxgiFactory.h"

#include <algorithm>

#include "com/Violations.h"
#include "dxgi/DxgiAdapter.h"
#include "dxgi/DxgiSwapChain.h"
#include "dxgi/SceneGpus.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace winsim {

HRESULT DxgiFactory::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  struct Offer {
    const GUID& iid;
    const char* name;
  };
  const Offer offers[] = {
      {__uuidof(IDXGIFactory1), "IDXGIFactory1"}, {__uuidof(IDXGIFactory2), "IDXGIFactory2"},
      {__uuidof(IDXGIFactory3), "IDXGIFactory3"}, {__uuidof(IDXGIFactory4), "IDXGIFactory4"},
      {__uuidof(IDXGIFactory5), "IDXGIFactory5"}, {__uuidof(IDXGIFactory6), "IDXGIFactory6"},
  };
  // The base interfaces are always available, whatever the scene offers.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIFactory)) {
    return Give(static_cast<IDXGIFactory6*>(this), ppvObject);
  }
  for (const Offer& offer : offers) {
    if (riid == offer.iid) {
      // A numbered factory interface the scene does not offer fails as if the object lacked it.
      if (!SceneOffers(offer.name)) return E_NOINTERFACE;
      return Give(static_cast<IDXGIFactory6*>(this), ppvObject);
    }
  }
  return E_NOINTERFACE;
}

HRESULT DxgiFactory::GetParent(REFIID, void** ppParent) {
  if (ppParent) *ppParent = nullptr;
  return E_NOINTERFACE;  // a factory has no parent
}

HRESULT DxgiFactory::EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) {
  IDXGIAdapter1* adapter = nullptr;
  // The adapter is passed on as is, since IDXGIAdapter1 derives from IDXGIAdapter; the injected
  // fault and range check are EnumAdapters1's.
  const HRESULT hr = EnumAdapters1(Adapter, &adapter);
  if (ppAdapter) *ppAdapter = adapter;
  return hr;
}

HRESULT DxgiFactory::EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) {
  if (auto fault = FaultFor("IDXGIFactory1::EnumAdapters1")) return fault->result;
  if (!ppAdapter) return DXGI_ERROR_INVALID_CALL;
  *ppAdapter = nullptr;
  if (Adapter >= World::Get().scene().gpus.size()) return DXGI_ERROR_NOT_FOUND;
  *ppAdapter = new DxgiAdapter(this, Adapter);
  return S_OK;
}

HRESULT DxgiFactory::CheckFeatureSupport(DXGI_FEATURE Feature, void* pFeatureSupportData,
                                         UINT FeatureSupportDataSize) {
  if (auto fault = FaultFor("IDXGIFactory5::CheckFeatureSupport")) return fault->result;
  if (Feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING) return DXGI_ERROR_UNSUPPORTED;
  // Only the allow-tearing query is known, and its data must be exactly one BOOL.
  if (!pFeatureSupportData || FeatureSupportDataSize != sizeof(BOOL)) return E_INVALIDARG;
  *static_cast<BOOL*>(pFeatureSupportData) = TearingSupported() ? TRUE : FALSE;
  return S_OK;
}

std::vector<size_t> DxgiFactory::GpuOrder(DXGI_GPU_PREFERENCE preference) {
  const auto& gpus = World::Get().scene().gpus;
  std::vector<size_t> order(gpus.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (preference == DXGI_GPU_PREFERENCE_UNSPECIFIED) return order;
  // Lower rank sorts first. With scene GPUs [integrated, discrete preferred for performance,
  // software], HIGH_PERFORMANCE ranks them 1, 0, 2 and orders 1, 0, 2; MINIMUM_POWER ranks 0, 1, 2
  // and keeps 0, 1, 2.
  auto rank = [&](size_t i) {
    const SceneGpu& g = gpus[i];
    if (g.flags & DXGI_ADAPTER_FLAG_SOFTWARE) return 2;
    const bool fast = g.preferredForPerformance;
    return preference == DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE ? (fast ? 0 : 1) : (fast ? 1 : 0);
  };
  // A stable sort keeps scene order among GPUs of equal rank.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  return order;
}

HRESULT DxgiFactory::MakeWindowAssociation(HWND WindowHandle, UINT Flags) {
  if (auto fault = FaultFor("IDXGIFactory::MakeWindowAssociation")) return fault->result;
  // Any flag outside the three known bits makes the call invalid.
  if (Flags & ~UINT(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  // A null window ends the association; the simulated desktop has no key combinations to watch.
  if (WindowHandle && !World::Get().desktop().Find(WindowHandle)) return DXGI_ERROR_INVALID_CALL;
  return S_OK;
}

HRESULT DxgiFactory::CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                            IDXGIOutput* pRestrictToOutput, IDXGISwapChain1** ppSwapChain) {
  // Unlike the other methods here, the output pointer is cleared before the fault check, so an
  // injected failure still leaves it null.
  if (!ppSwapChain) return DXGI_ERROR_INVALID_CALL;
  *ppSwapChain = nullptr;
  if (auto fault = FaultFor("IDXGIFactory2::CreateSwapChainForHwnd")) return fault->result;
  if (!pDevice || !hWnd || !pDesc) return DXGI_ERROR_INVALID_CALL;
  if (pRestrictToOutput) {
    ReportGpuUnsupported("CreateSwapChainForHwnd restricted to an output");
    return DXGI_ERROR_UNSUPPORTED;
  }
  return DxgiSwapChain::Create(this, pDevice, hWnd, *pDesc, pFullscreenDesc, ppSwapChain);
}

bool DxgiFactory::TearingSupported() {
  const auto& gpus = World::Get().scene().gpus;
  // With no GPUs in the scene, all_of is true, so tearing is reported as supported.
  return std::all_of(gpus.begin(), gpus.end(), [](const SceneGpu& g) { return g.tearingSupported; });
}

HRESULT DxgiFactory::EnumAdapterByGpuPreference(UINT Adapter, DXGI_GPU_PREFERENCE GpuPreference, REFIID riid,
                                                void** ppvAdapter) {
  if (auto fault = FaultFor("IDXGIFactory6::EnumAdapterByGpuPreference")) return fault->result;
  if (!ppvAdapter) return DXGI_ERROR_INVALID_CALL;
  *ppvAdapter = nullptr;
  if (GpuPreference > DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) return E_INVALIDARG;
  const std::vector<size_t> order = GpuOrder(GpuPreference);
  if (Adapter >= order.size()) return DXGI_ERROR_NOT_FOUND;
  // order maps the preference position to a scene index, so the adapter describes the GPU at that
  // position.
  auto* adapter = new DxgiAdapter(this, order[Adapter]);
  const HRESULT hr = adapter->QueryInterface(riid, ppvAdapter);
  adapter->Release();
  return hr;
}

}  // namespace winsim
