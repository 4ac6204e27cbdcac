// Child windows and client areas. A window of another program has the client area its scene gives
// it (the whole visible frame when none); children are placed in screen coordinates by the scene.
#include <algorithm>
#include <vector>

#include "CallSupport.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::FindWindowOrFail;
using winsim::TheDesktop;

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC enumFunc, LPARAM lParam) {
  if (FailedByFault("EnumChildWindows", ERROR_INVALID_WINDOW_HANDLE)) return FALSE;
  if (!enumFunc || !FindWindowOrFail(parent)) return FALSE;
  // As EnumWindows: the callback runs on a snapshot, outside the lock, and may change windows.
  std::vector<HWND> order;
  {
    winsim::Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex());
    auto add = [&](auto&& self, uint64_t handle) -> void {
      for (const auto& child : desktop.ChildrenOf(handle)) {
        order.push_back(reinterpret_cast<HWND>(uintptr_t(child->handle)));
        self(self, child->handle);
      }
    };
    add(add, uint64_t(reinterpret_cast<uintptr_t>(parent)));
  }
  for (HWND h : order) {
    if (!TheDesktop().Find(h)) continue;  // destroyed meanwhile
    if (!enumFunc(h, lParam)) break;
  }
  return TRUE;
}

namespace {

// The window's client area in screen coordinates, for the call named `call`; false (with the last
// error set) when the scene fails the call or the handle names no window.
bool ClientArea(const char* call, HWND hwnd, winsim::SceneRect* client) {
  if (FailedByFault(call, ERROR_INVALID_WINDOW_HANDLE)) return false;
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return false;
  *client = w->Client();
  return true;
}

}  // namespace

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  winsim::SceneRect client;
  if (!rect || !ClientArea("GetClientRect", hwnd, &client)) return FALSE;
  *rect = RECT{0, 0, std::max(0, client.Width()), std::max(0, client.Height())};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  winsim::SceneRect client;
  if (!point || !ClientArea("ClientToScreen", hwnd, &client)) return FALSE;
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}
