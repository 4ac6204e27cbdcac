// The DXGI factory: enumerates the scene's GPUs as adapters, in scene order or by GPU preference.
// Offers IDXGIFactory1 to IDXGIFactory6 as far as the scene's system has them.
#pragma once

#include <vector>

#include "com/ComObject.h"
#include "winsim/dxgi.h"

namespace winsim {

class DxgiFactory final : public ComObject<IDXGIFactory6> {
 public:
  DxgiFactory() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override;
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE Feature, void* pFeatureSupportData,
                                                UINT FeatureSupportDataSize) override;
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND WindowHandle, UINT Flags) override;
  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                   IDXGIOutput* pRestrictToOutput, IDXGISwapChain1** ppSwapChain) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT Adapter, DXGI_GPU_PREFERENCE GpuPreference,
                                                       REFIID riid, void** ppvAdapter) override;

  // Scene GPU indices in the order of `preference`: high performance puts the GPUs the system
  // prefers for performance first, minimum power puts them last; software adapters always come
  // last; otherwise scene order.
  static std::vector<size_t> GpuOrder(DXGI_GPU_PREFERENCE preference);
  // Whether presents may tear: only when every GPU of the system can (what CheckFeatureSupport
  // reports for DXGI_FEATURE_PRESENT_ALLOW_TEARING).
  static bool TearingSupported();
};

}  // namespace winsim
