#include <cstring>
#include <vector>

#include "winsim/kernel.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

namespace {

winsim::Desktop& TheDesktop() { return winsim::World::Get().desktop(); }

std::shared_ptr<winsim::SimWindow> FindWindowOrFail(HWND hwnd) {
  auto w = TheDesktop().Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Copies ANSI text the way GetWindowTextA and GetClassNameA do: at most maxCount - 1 characters,
// always terminated; the result is the number copied.
int CopyAnsi(const std::string& utf8, LPSTR out, int maxCount) {
  if (!out || maxCount <= 0) return 0;
  const std::string ansi = winsim::WideToAnsi(winsim::Utf8ToWide(utf8), GetACP());
  const int n = std::min<int>(int(ansi.size()), maxCount - 1);
  std::memcpy(out, ansi.data(), size_t(n));
  out[n] = 0;
  return n;
}

}  // namespace

BOOL WINAPI EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam) {
  if (auto fault = winsim::FaultFor("EnumWindows")) {
    SetLastError(fault->lastError ? fault->lastError : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The callback may look at windows and change them, so it runs on a snapshot, outside the lock.
  std::vector<HWND> snapshot;
  {
    std::lock_guard lock(TheDesktop().mutex());
    for (const auto& w : TheDesktop().TopLevel()) snapshot.push_back(reinterpret_cast<HWND>(w->handle));
  }
  for (HWND h : snapshot) {
    if (!TheDesktop().Find(h)) continue;  // destroyed meanwhile
    if (!enumFunc(h, lParam)) break;
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return TheDesktop().Find(hwnd) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(TheDesktop().mutex());
  // Visible only when the window and every ancestor have the visible style.
  for (auto w = TheDesktop().Find(hwnd); w; w = TheDesktop().Find(reinterpret_cast<HWND>(w->parent))) {
    if (!w->visible) return FALSE;
    if (w->parent == 0) return TRUE;
  }
  return FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = TheDesktop().Find(hwnd);
  return w && w->minimized ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) {
    if (text && maxCount > 0) text[0] = 0;
    return 0;
  }
  return CopyAnsi(w->title, text, maxCount);
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  return w ? CopyAnsi(w->className, className, maxCount) : 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return 0;
  if (processId) *processId = w->pid;
  return w->threadId;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w || !rect) return FALSE;
  const int32_t b = w->invisibleBorder;
  *rect = RECT{w->rect.left - b, w->rect.top, w->rect.right + b, w->rect.bottom + b};
  return TRUE;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  std::lock_guard lock(TheDesktop().mutex());
  if (!TheDesktop().Remove(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}
