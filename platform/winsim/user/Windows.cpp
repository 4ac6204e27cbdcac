/*
 * Implements the simulated user-interface window functions on the shared desktop: class
 * registration, creating and destroying program windows, enumeration, and queries of text,
 * visibility, state, geometry, owning thread and ancestry. Most calls take the desktop's mutex and
 * resolve the handle through FindWindowOrFail. A created window belongs to the calling thread and
 * stays hidden until its creation messages succeed. Destruction sends its messages outside the
 * lock. Text goes out in the ANSI code page through CopyAnsi.
 */
#include <cstring>
#include <vector>

#include "CallSupport.h"
#include "winsim/sim/Text.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::FindWindowOrFail;
using winsim::TheDesktop;

namespace {

// Copies ANSI text the way GetWindowTextA and GetClassNameA do: at most maxCount - 1 characters,
// always terminated; the result is the number copied.
int CopyAnsi(const std::string& utf8, LPSTR out, int maxCount) {
  if (!out || maxCount <= 0) return 0;
  const std::string ansi = winsim::WideToAnsi(winsim::Utf8ToWide(utf8), GetACP());
  // Example: "hello world" with maxCount 5 copies "hell", writes the terminator at index 4 and
  // returns 4. The count is in bytes after conversion to the code page from GetACP.
  const int n = std::min<int>(int(ansi.size()), maxCount - 1);
  std::memcpy(out, ansi.data(), size_t(n));
  out[n] = 0;
  return n;
}

}  // namespace

BOOL WINAPI EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam) {
  if (FailedByFault("EnumWindows", ERROR_ACCESS_DENIED)) return FALSE;
  // The callback may look at windows and change them, so it runs on a snapshot, outside the lock.
  for (HWND h : TheDesktop().ZOrder()) {
    if (!TheDesktop().Find(h)) continue;  // destroyed meanwhile
    // Returning FALSE from the callback stops the walk, but EnumWindows still reports TRUE.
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
    // A window with no parent is top-level, so reaching one while every window so far was visible
    // ends the walk.
    if (w->parent == 0) return TRUE;
  }
  // Reached when a parent handle no longer resolves, which counts as not visible.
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
    // On failure the buffer still gets an empty string, so callers do not read leftover text.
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

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  // System cursors are shared objects of the system: the handle is fixed and never counted.
  if (instance == nullptr && cursorName == IDC_ARROW) return reinterpret_cast<HCURSOR>(uintptr_t(0x00010003));
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (FailedByFault("RegisterClassExA", ERROR_NOT_ENOUGH_MEMORY)) return 0;
  if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
      !windowClass->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only the name, the procedure and the background brush are kept; the other WNDCLASSEXA fields
  // are not read.
  winsim::WindowClass c;
  c.name = windowClass->lpszClassName;
  c.wndProc = windowClass->lpfnWndProc;
  c.background = windowClass->hbrBackground;
  DWORD error = 0;
  const ATOM atom = TheDesktop().classes().Register(std::move(c), &error);
  // Register reports an empty name as ERROR_INVALID_PARAMETER. It reports a name already
  // registered, ignoring case, as ERROR_CLASS_ALREADY_EXISTS.
  if (!atom) SetLastError(error);
  return atom;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (FailedByFault("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
  const auto windowClass = TheDesktop().classes().Find(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // The program makes top-level windows only; child windows of its own are not simulated.
  if (style & WS_CHILD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // For a top-level window, the parent argument names the owner, which must exist.
  if (parent && !FindWindowOrFail(parent)) return nullptr;

  auto w = std::make_shared<winsim::SimWindow>();
  w->program = true;
  w->pid = GetCurrentProcessId();
  w->threadId = GetCurrentThreadId();
  w->className = windowClass->name;
  w->title = windowName ? winsim::WideToUtf8(winsim::AnsiToWide(windowName, GetACP())) : "";
  w->rect = {x, y, x + width, y + height};
  w->visible = false;
  // Visibility and minimization are stripped from the stored style; visibility is applied only
  // after WM_CREATE succeeds, through ShowWindow. Topmost is kept in topMost instead of as an
  // exStyle bit.
  w->style = style & ~DWORD(WS_VISIBLE | WS_MINIMIZE);
  w->exStyle = exStyle & ~DWORD(WS_EX_TOPMOST);
  w->topMost = (exStyle & WS_EX_TOPMOST) != 0;
  w->wndProc = windowClass->wndProc;
  w->instance = instance;
  winsim::Desktop& desktop = TheDesktop();
  const HWND hwnd = desktop.AddProgramWindow(w);
  if (parent) desktop.SetOwner(w, uint64_t(reinterpret_cast<uintptr_t>(parent)));

  // The initializer follows CREATESTRUCTA's field order, which puts the height (cy) before the
  // width (cx) and y before x.
  CREATESTRUCTA create{param,           instance,  menu,      parent,     height, width,
                       y,               x,         LONG(style), windowName, className, exStyle};
  // If WM_NCCREATE returns 0, the window is removed without destroy messages. A WM_CREATE result
  // of -1 goes through DestroyWindow instead, so the procedure gets WM_DESTROY and WM_NCDESTROY.
  if (!desktop.CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    desktop.Remove(hwnd);
    return nullptr;
  }
  if (desktop.CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  winsim::Desktop& desktop = TheDesktop();
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  // Windows whose program flag is false are removed straight away, without messages or the thread
  // check.
  if (w->program) {
    {
      std::lock_guard lock(desktop.mutex());
      // Only the thread that created a program window may destroy it.
      if (w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (w->destroying) return TRUE;  // asked again from inside its own destruction
      w->destroying = true;
      w->visible = false;
      desktop.PassOnForeground(w);
    }
    // The destroy messages are sent outside the lock, after the window is already hidden and
    // marked as destroying.
    desktop.CallProcedure(hwnd, WM_DESTROY, 0, 0);
    desktop.CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
  }
  desktop.Remove(hwnd);
  return TRUE;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  auto w = desktop.Find(hwnd);
  // Any flag outside GA_PARENT through GA_ROOTOWNER yields null.
  if (!w || flags < GA_PARENT || flags > GA_ROOTOWNER) return nullptr;
  // A top-level window's parent is the desktop window, which this desktop does not hand out.
  if (flags == GA_PARENT) return reinterpret_cast<HWND>(uintptr_t(w->parent));
  w = desktop.Root(w);
  // GA_ROOT stops at the top-level window. GA_ROOTOWNER then follows owners upward while each
  // still exists, stopping at the last one found.
  while (flags == GA_ROOTOWNER && w->owner) {
    auto owner = desktop.Find(reinterpret_cast<HWND>(uintptr_t(w->owner)));
    if (!owner) break;
    w = owner;
  }
  return reinterpret_cast<HWND>(uintptr_t(w->handle));
}
