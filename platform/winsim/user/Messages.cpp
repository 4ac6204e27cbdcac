// Posting, sending and pumping messages.
#include "CallSupport.h"
#include "winsim/sim/Clock.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::FindWindowOrFail;
using winsim::TheDesktop;

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (FailedByFault("PostMessageA", ERROR_NOT_ENOUGH_MEMORY)) return FALSE;
  if (!hwnd) {
    TheDesktop().queues().Post(GetCurrentThreadId(), MSG{nullptr, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
    return TRUE;
  }
  if (!TheDesktop().Post(hwnd, message, wParam, lParam)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = FindWindowOrFail(hwnd);
  if (!w || !w->program) return 0;
  if (w->threadId == GetCurrentThreadId()) return TheDesktop().CallProcedure(hwnd, message, wParam, lParam);
  return TheDesktop().queues().SendAndWait(DWORD(w->threadId), MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  winsim::World& world = winsim::World::Get();
  // With the host's clock, timeline events fall due between waits; looking at the queue is when
  // the main thread notices them.
  if (world.clock().IsMainThread()) world.clock().RunDueEvents();
  winsim::Desktop& desktop = world.desktop();
  const auto deliver = [&desktop](const MSG& m) { return desktop.CallProcedure(m.hwnd, m.message, m.wParam, m.lParam); };
  return desktop.queues().Peek(GetCurrentThreadId(), hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, msg,
                               deliver)
             ? TRUE
             : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  // No keyboard layout is simulated, so no character messages are made; the result is what
  // Windows reports: non-zero for every key message.
  const UINT m = msg ? msg->message : WM_NULL;
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return TheDesktop().CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) { TheDesktop().queues().PostQuit(GetCurrentThreadId(), exitCode); }

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}
