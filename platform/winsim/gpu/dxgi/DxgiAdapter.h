// A DXGI adapter: one GPU of the scene, its description, its outputs (the monitors it drives, in
// the scene's order) and its driver version. Holds its factory (its parent).
#pragma once

#include "com/ComObject.h"
#include "winsim/dxgi.h"

namespace winsim {

class DxgiFactory;

class DxgiAdapter final : public ComObject<IDXGIAdapter1> {
 public:
  DxgiAdapter(DxgiFactory* factory, size_t gpuIndex);
  ~DxgiAdapter() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) override;
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) override;

  // Index of this adapter's GPU in the scene.
  size_t gpuIndex() const { return gpuIndex_; }

 private:
  void Describe(DXGI_ADAPTER_DESC1* pDesc) const;

  DxgiFactory* factory_;  // referenced
  size_t gpuIndex_;
};

}  // namespace winsim
