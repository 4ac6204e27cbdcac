// A DXGI output: one monitor of the scene as driven by an adapter. Offers IDXGIOutput1 to
// IDXGIOutput6 as far as the adapter's GPU has them, and Desktop Duplication of its monitor for
// devices on its adapter. Holds its adapter (its parent).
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
  // Checks the device (a winsim device on this output's adapter) and duplicates into `format`.
  HRESULT Duplicate(IUnknown* pDevice, DXGI_FORMAT format, IDXGIOutputDuplication** ppOutputDuplication);

  DxgiAdapter* adapter_;  // referenced
  size_t monitorIndex_;
};

}  // namespace winsim
