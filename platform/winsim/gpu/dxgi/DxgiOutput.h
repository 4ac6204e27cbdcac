// A DXGI output: one monitor of the scene as driven by an adapter. Offers IDXGIOutput1 to
// IDXGIOutput6 as far as the adapter's GPU has them. Holds its adapter (its parent). Desktop
// Duplication will hang off this object.
#pragma once

#include "com/ComObject.h"
#include "winsim/dxgi.h"

namespace winsim {

class DxgiAdapter;

class DxgiOutput final : public ComObject<IDXGIOutput6> {
 public:
  DxgiOutput(DxgiAdapter* adapter, size_t monitorIndex);
  ~DxgiOutput() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* pDesc) override;
  HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutputDuplication) override;
  HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* pDevice, UINT Flags, UINT SupportedFormatsCount,
                                             const DXGI_FORMAT* pSupportedFormats,
                                             IDXGIOutputDuplication** ppOutputDuplication) override;

  DxgiAdapter* adapter() const { return adapter_; }
  // Index of the monitor in the scene (and in the desktop's monitor list).
  size_t monitorIndex() const { return monitorIndex_; }

 private:
  void Describe(DXGI_OUTPUT_DESC1* pDesc) const;

  DxgiAdapter* adapter_;  // referenced
  size_t monitorIndex_;
};

}  // namespace winsim
