/*
 * Answers monitor queries from the desktop's monitor list: which monitor a window or rectangle
 * falls on, a monitor's bounds and work area, and its current display mode. MonitorFromWindow and
 * MonitorFromRect both reduce to a rectangle and share one rule for the fallback flags. The
 * primary monitor's work area is its bounds less a taskbar at the bottom, and other monitors' work
 * areas equal their bounds.
 */
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "winsim/kernel.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace {

winsim::Desktop& TheDesktop() { return winsim::World::Get().desktop(); }

// The taskbar takes this much of the primary monitor's work area, at the bottom.
constexpr int32_t kTaskbarHeight = 40;

// Sides are widened to 64 bits before multiplying, because 70000 × 70000 would overflow 32 bits.
// The result is zero when the rects only touch or do not meet.
int64_t Overlap(const winsim::SceneRect& a, const winsim::SceneRect& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

HMONITOR MonitorForRect(const winsim::SceneRect& rect, DWORD flags) {
  winsim::Desktop& desktop = TheDesktop();
  const size_t nearest = desktop.MonitorNearest(rect);
  // The nearest monitor is returned when the rect overlaps it or the caller asked for the nearest
  // one. Otherwise MONITOR_DEFAULTTOPRIMARY gives the primary and any other flag gives null.
  if (Overlap(rect, desktop.Monitor(nearest).rect) > 0 || flags == MONITOR_DEFAULTTONEAREST) {
    return desktop.MonitorHandle(nearest);
  }
  return flags == MONITOR_DEFAULTTOPRIMARY ? desktop.MonitorHandle(desktop.PrimaryMonitor()) : nullptr;
}

}  // namespace

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  winsim::SceneRect rect;
  {
    // The window's rect is copied under the desktop lock, and the monitor lookup runs after the
    // lock is released.
    std::lock_guard lock(TheDesktop().mutex());
    auto w = TheDesktop().Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    rect = w->rect;
  }
  return MonitorForRect(rect, flags);
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
  return MonitorForRect({int32_t(rect->left), int32_t(rect->top), int32_t(rect->right), int32_t(rect->bottom)}, flags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  if (winsim::FailedByFault("GetMonitorInfoA", ERROR_INVALID_PARAMETER)) return FALSE;
  const int index = TheDesktop().MonitorIndex(monitor);
  // Both the MONITORINFO and the MONITORINFOEXA size are accepted; the device name is written only
  // for the larger one.
  if (index < 0 || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const winsim::SceneMonitor& m = TheDesktop().Monitor(size_t(index));
  info->rcMonitor = RECT{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
  info->rcWork = info->rcMonitor;
  if (m.primary) info->rcWork.bottom -= kTaskbarHeight;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXA)) {
    auto* ex = static_cast<MONITORINFOEXA*>(info);
    std::memset(ex->szDevice, 0, sizeof ex->szDevice);
    // szDevice is zeroed first and at most its size minus one is copied, so the name stays
    // terminated.
    std::strncpy(ex->szDevice, m.gdiName.c_str(), sizeof ex->szDevice - 1);
  }
  return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) {
  if (auto fault = winsim::FaultFor("EnumDisplaySettingsA")) {
    SetLastError(fault->lastError);
    return FALSE;
  }
  winsim::Desktop& desktop = TheDesktop();
  size_t index = desktop.PrimaryMonitor();
  if (deviceName) {
    size_t i = 0;
    while (i < desktop.MonitorCount() && strcasecmp(desktop.Monitor(i).gdiName.c_str(), deviceName) != 0) ++i;
    if (i == desktop.MonitorCount()) return FALSE;
    index = i;
  }
  // Only the current mode is simulated.
  if (modeNum != ENUM_CURRENT_SETTINGS || !devMode) return FALSE;
  const winsim::SceneMonitor& m = desktop.Monitor(index);
  // dmSize is the only caller field kept across the memset.
  const WORD size = devMode->dmSize;
  std::memset(devMode, 0, sizeof(DEVMODEA));
  devMode->dmSize = size;
  std::strncpy(reinterpret_cast<char*>(devMode->dmDeviceName), m.gdiName.c_str(), sizeof devMode->dmDeviceName - 1);
  devMode->dmFields = DM_DISPLAYFREQUENCY | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYORIENTATION;
  devMode->dmPosition = POINT{m.rect.left, m.rect.top};
  // Rotations 1 to 4 map to orientations 0 to 3; any other value gives DMDO_DEFAULT.
  devMode->dmDisplayOrientation = m.rotation >= 1 && m.rotation <= 4 ? m.rotation - 1 : DMDO_DEFAULT;
  devMode->dmBitsPerPel = 32;
  devMode->dmPelsWidth = DWORD(m.rect.Width());
  devMode->dmPelsHeight = DWORD(m.rect.Height());
  devMode->dmDisplayFrequency = m.refreshHz;
  return TRUE;
}
