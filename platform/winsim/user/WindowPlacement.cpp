// Showing, placing and activating windows.
#include <algorithm>

#include "CallSupport.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::FindWindowOrFail;
using winsim::TheDesktop;

BOOL WINAPI ShowWindow(HWND hwnd, int showCommand) {
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  // The result is the window's visibility before the call, not success. An unknown command still
  // returns it, after setting ERROR_INVALID_PARAMETER.
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  switch (showCommand) {
    case SW_HIDE:
      w->visible = false;
      // Hiding hands the foreground on through PassOnForeground rather than leaving it on a hidden
      // window.
      desktop.PassOnForeground(w);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      w->visible = true;
      w->minimized = false;
      desktop.Activate(w);
      break;
    // Unlike SW_SHOWNORMAL, SW_SHOW leaves a minimized window minimized.
    case SW_SHOW:
      w->visible = true;
      desktop.Activate(w);
      break;
    case SW_SHOWNOACTIVATE:
      w->visible = true;
      w->minimized = false;
      break;
    case SW_SHOWNA:
      w->visible = true;
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // A minimized window stays visible; it only gives up the foreground.
      w->visible = true;
      w->minimized = true;
      desktop.PassOnForeground(w);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      break;
  }
  return wasVisible;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  if (FailedByFault("SetWindowPos", ERROR_ACCESS_DENIED)) return FALSE;
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  std::shared_ptr<winsim::SimWindow> above;
  const bool special = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM || insertAfter == HWND_TOPMOST ||
                       insertAfter == HWND_NOTOPMOST;
  // With SWP_NOZORDER the insertAfter handle is ignored, even if it is invalid. Otherwise a real
  // handle must name a live window, and the assignment keeps it in `above` for PlaceBelow.
  if (!(flags & SWP_NOZORDER) && !special && !(above = FindWindowOrFail(insertAfter))) return FALSE;

  // The coordinates are those of the whole window: a scene window's visible frame lies inside its
  // invisible borders; a child's position is relative to its parent.
  int32_t originX = 0, originY = 0;
  if (auto parent = w->parent ? desktop.Find(reinterpret_cast<HWND>(uintptr_t(w->parent))) : nullptr) {
    originX = parent->rect.left;
    originY = parent->rect.top;
  }
  // Worked numbers: take b = 7, a parent at (0, 0), x = 100 and width = 800. Left becomes 107 and
  // right 893. GetWindowRect widens by b on the left, right and bottom, so it reports 100 and 900
  // again.
  const int32_t b = w->invisibleBorder;
  if (!(flags & SWP_NOMOVE)) {
    const int32_t left = originX + x + b, top = originY + y;
    w->rect = {left, top, left + w->rect.Width(), top + w->rect.Height()};
  }
  if (!(flags & SWP_NOSIZE)) {
    w->rect.right = w->rect.left + std::max(0, width - 2 * b);
    // Only b is taken off the height because the top edge has no invisible border. A width or
    // height smaller than the borders clamps to an empty frame.
    w->rect.bottom = w->rect.top + std::max(0, height - b);
  }
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) {
      desktop.SetTopMost(w, true);
    } else if (insertAfter == HWND_NOTOPMOST) {
      // NOTOPMOST on a window that is not topmost leaves its z-order alone.
      if (w->topMost) desktop.SetTopMost(w, false);
    } else if (insertAfter == HWND_TOP) {
      desktop.Raise(w);
    } else if (insertAfter == HWND_BOTTOM) {
      desktop.PlaceAtBottom(w);
    } else {
      desktop.PlaceBelow(w, above);
    }
  }
  if (flags & SWP_SHOWWINDOW) w->visible = true;
  if (flags & SWP_HIDEWINDOW) {
    w->visible = false;
    desktop.PassOnForeground(w);
  }
  // Activation comes after the show and hide flags, so a window hidden by this same call is not
  // activated.
  if (!(flags & SWP_NOACTIVATE) && w->visible) desktop.Activate(w);
  return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  if (FailedByFault("SetForegroundWindow", ERROR_ACCESS_DENIED)) return FALSE;
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  TheDesktop().Activate(w);
  return TRUE;
}

HWND WINAPI GetForegroundWindow() { return TheDesktop().Foreground(); }

HWND WINAPI SetFocus(HWND hwnd) {
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  const auto ownThread = [](const std::shared_ptr<winsim::SimWindow>& w) {
    return w && w->threadId == GetCurrentThreadId();
  };
  auto previous = desktop.Find(desktop.Focus());
  // The previous focus is reported only when it belongs to the calling thread; focus held by
  // another thread reads as null.
  const HWND previousHere = ownThread(previous) ? desktop.Focus() : nullptr;
  if (!hwnd) {
    // SetFocus(NULL) clears the focus only when this thread holds it.
    if (ownThread(previous)) desktop.SetFocus(nullptr);
    return previousHere;
  }
  auto w = FindWindowOrFail(hwnd);
  if (!w) return nullptr;
  // The keyboard belongs to the foreground window's thread: a window of another thread (another
  // program's) cannot be given the focus, nor can a window whose top-level window is in the
  // background.
  if (!ownThread(w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Root climbs to the top-level window. If that is not the foreground window, the call fails
  // without setting an error.
  if (desktop.Root(w)->handle != uint64_t(reinterpret_cast<uintptr_t>(desktop.Foreground()))) return nullptr;
  desktop.SetFocus(hwnd);
  return previousHere;
}

BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Example: {0, 0, 10, 10} and {5, 5, 20, 20} give {5, 5, 10, 10}. Rectangles that only touch
  // give an empty result.
  const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
               std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
