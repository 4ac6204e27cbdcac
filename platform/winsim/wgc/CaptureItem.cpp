/*
 * Creates capture items for a window or a monitor and reports their size. A monitor's size is read
 * fresh each time. A window's size is refreshed from the desktop, or from a given state, when the
 * window is there; otherwise the size last cached in size_ is returned.
 */
#include "CaptureItem.h"

#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/World.h"

namespace winsim::wgc {

namespace {
SizeInt32 SizeOf(const SceneRect& r) { return {r.Width(), r.Height()}; }
}  // namespace

// A window item is told apart by a nonzero handle, so ForMonitor passes 0 as the window and
// ForWindow passes monitor index 0.
CaptureItem::CaptureItem(uint64_t window, size_t monitorIndex, SizeInt32 size)
    : window_(window), monitorIndex_(monitorIndex), size_(size) {}

CaptureItem* CaptureItem::ForWindow(uint64_t handle) {
  auto w = World::Get().desktop().Find(reinterpret_cast<HWND>(uintptr_t(handle)));
  return new CaptureItem(handle, 0, SizeOf(w->rect));
}

CaptureItem* CaptureItem::ForMonitor(size_t monitorIndex) {
  return new CaptureItem(0, monitorIndex, SizeOf(World::Get().desktop().Monitor(monitorIndex).rect));
}

SceneRect CaptureItem::MonitorRect() const { return World::Get().desktop().Monitor(monitorIndex_).rect; }

SizeInt32 CaptureItem::SizeIn(const DesktopState& state) {
  if (!IsWindow()) return SizeOf(MonitorRect());
  for (const WindowState& w : state.windows) {
    if (w.handle == window_) size_ = SizeOf(w.rect);
  }
  return size_;
}

HRESULT STDMETHODCALLTYPE CaptureItem::get_Size(SizeInt32* size) {
  if (!size) return E_POINTER;
  if (!IsWindow()) {
    *size = SizeOf(MonitorRect());
    return S_OK;
  }
  if (auto w = World::Get().desktop().Find(reinterpret_cast<HWND>(uintptr_t(window_)))) size_ = SizeOf(w->rect);
  *size = size_;
  return S_OK;
}

}  // namespace winsim::wgc
