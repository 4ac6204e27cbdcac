/*
 * Implements the process-wide factory that makes capture items for a window or a monitor. Each
 * create call checks for an injected fault first, then the output pointer, then whether the target
 * can be captured. Only after those checks does it build a CaptureItem and hand it to the caller
 * through GiveItem. The window path looks up and tests the window while holding the desktop's
 * mutex. AddRef and Release always answer 1, so the single instance is never freed.
 */
#include "ItemInterop.h"

#include "CaptureItem.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace winsim::wgc {

namespace {

// Hands out a new item as `riid`, which must be one of its interfaces.
HRESULT GiveItem(CaptureItem* item, REFIID riid, void** result) {
  // The query takes the caller's reference. Releasing the creation reference afterwards leaves the
  // caller as the only holder, or nobody if the query failed.
  const HRESULT hr = item->QueryInterface(riid, result);
  item->Release();
  return hr;
}

// A window with a nonzero parent fails here, so child windows are never capturable, whatever their
// own flags.
bool Capturable(const SimWindow& w) {
  constexpr uint32_t kExcludeFromCapture = WDA_EXCLUDEFROMCAPTURE;
  return w.parent == 0 && !w.cloaked && w.displayAffinity != kExcludeFromCapture &&
         IsWindowVisible(reinterpret_cast<HWND>(uintptr_t(w.handle)));
}

}  // namespace

ItemInterop& ItemInterop::Instance() {
  // It is allocated once and never deleted, so it stays valid for the whole process, including
  // during static destruction.
  static ItemInterop* instance = new ItemInterop;
  return *instance;
}

HRESULT STDMETHODCALLTYPE ItemInterop::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(::IUnknown) || riid == __uuidof(IGraphicsCaptureItemInterop)) {
    *out = static_cast<IGraphicsCaptureItemInterop*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ItemInterop::CreateForWindow(HWND window, REFIID riid, void** result) {
  // An injected fault wins over every argument check, even a null `result`.
  if (auto fault = FaultResult("IGraphicsCaptureItemInterop::CreateForWindow")) return *fault;
  // Past this check `*result` is cleared, so each later failure leaves the caller with null.
  if (!result) return E_POINTER;
  *result = nullptr;
  Desktop& desktop = World::Get().desktop();
  std::lock_guard lock(desktop.mutex());
  auto w = desktop.Find(window);
  if (!w || !Capturable(*w)) return E_INVALIDARG;
  return GiveItem(CaptureItem::ForWindow(w->handle), riid, result);
}

HRESULT STDMETHODCALLTYPE ItemInterop::CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) {
  if (auto fault = FaultResult("IGraphicsCaptureItemInterop::CreateForMonitor")) return *fault;
  if (!result) return E_POINTER;
  *result = nullptr;
  // A negative index means the handle names no monitor. The item keeps the index, not the handle.
  const int index = World::Get().desktop().MonitorIndex(monitor);
  if (index < 0) return E_INVALIDARG;
  return GiveItem(CaptureItem::ForMonitor(size_t(index)), riid, result);
}

}  // namespace winsim::wgc
