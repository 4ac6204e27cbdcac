// The activation factory of Windows.Graphics.Capture.GraphicsCaptureItem, as its interop
// interface: capture items for windows and monitors. Like the system's factories it is one object
// for the process, never destroyed, and so not counted among live objects.
#pragma once

#include "WgcAbi.h"

namespace winsim::wgc {

class ItemInterop final : public IGraphicsCaptureItemInterop {
 public:
  static ItemInterop& Instance();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // E_INVALIDARG for what cannot be captured: no window, a child window, a window that is
  // invisible, cloaked or excluded from capture.
  HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) override;
  // E_INVALIDARG for a handle that names no monitor.
  HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) override;

 private:
  ItemInterop() = default;
};

}  // namespace winsim::wgc
