// Window data, layered attributes, display affinity and window regions.
#include "CallSupport.h"
#include "winsim/gdi.h"
#include "winsim/user.h"

using winsim::FailedByFault;
using winsim::FindWindowOrFail;
using winsim::TheDesktop;

namespace {

// Windows 10 2004, the first build that knows WDA_EXCLUDEFROMCAPTURE.
constexpr uint32_t kFirstBuildExcludingFromCapture = 19041;

}  // namespace

// Visibility, the minimized state and topmost are kept as separate flags and are ORed back into
// the style words here. GWLP_HWNDPARENT gives the parent if there is one, else the owner. Unknown
// indices set ERROR_INVALID_INDEX and return 0.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      return LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0) | (w->minimized ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
      return LONG_PTR(w->exStyle | (w->topMost ? WS_EX_TOPMOST : 0));
    case GWLP_HWNDPARENT:
      return LONG_PTR(w->parent ? w->parent : w->owner);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->wndProc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  if (FailedByFault("SetWindowLongPtrA", ERROR_ACCESS_DENIED)) return 0;
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return 0;
  // Read before the switch, so the caller gets the combined value the getter reports, WS_VISIBLE
  // included.
  const LONG_PTR previous = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      // WS_VISIBLE and WS_MINIMIZE are stripped from the stored style. Visibility moves to its
      // flag and hiding passes the foreground on, while WS_MINIMIZE in the value has no effect.
      w->style = uint32_t(value) & ~uint32_t(WS_VISIBLE | WS_MINIMIZE);
      w->visible = (value & WS_VISIBLE) != 0;
      if (!w->visible) desktop.PassOnForeground(w);
      break;
    case GWL_EXSTYLE:
      // WS_EX_TOPMOST in the value is ignored. Clearing WS_EX_LAYERED drops the layered
      // attributes, so GetLayeredWindowAttributes fails until they are set again.
      w->exStyle = uint32_t(value) & ~uint32_t(WS_EX_TOPMOST);
      if (!(w->exStyle & WS_EX_LAYERED)) w->layeredAttributesSet = false;
      break;
    case GWLP_HWNDPARENT:
      // Child windows cannot change owner; for other windows SetOwner decides, and its refusal
      // reports ERROR_INVALID_PARAMETER.
      if (w->parent || !desktop.SetOwner(w, uint64_t(value))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      break;
    case GWLP_USERDATA:
      w->userData = value;
      break;
    case GWLP_WNDPROC:
      // Another program's window procedure is out of reach.
      if (!w->program) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      w->wndProc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  return previous;
}

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  if (FailedByFault("SetLayeredWindowAttributes", ERROR_INVALID_PARAMETER)) return FALSE;
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  // Only layered windows take attributes. The key, alpha and flags are stored as given.
  if (!(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->layeredAttributesSet = true;
  w->layeredKey = key;
  w->layeredAlpha = alpha;
  w->layeredFlags = flags;
  return TRUE;
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  // Fails until attributes have been set since WS_EX_LAYERED was last cleared.
  if (!w->layeredAttributesSet) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key) *key = w->layeredKey;
  if (alpha) *alpha = w->layeredAlpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

BOOL WINAPI SetWindowDisplayAffinity(HWND hwnd, DWORD affinity) {
  if (FailedByFault("SetWindowDisplayAffinity", ERROR_ACCESS_DENIED)) return FALSE;
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return FALSE;
  if (!w->program) {
    SetLastError(ERROR_ACCESS_DENIED);  // only the process's own windows
    return FALSE;
  }
  // Child windows take no affinity, and only WDA_NONE, WDA_MONITOR and WDA_EXCLUDEFROMCAPTURE are
  // accepted.
  if (w->parent || (affinity != WDA_NONE && affinity != WDA_MONITOR && affinity != WDA_EXCLUDEFROMCAPTURE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool knowsExclusion = winsim::World::Get().scene().os.build >= kFirstBuildExcludingFromCapture;
  // On builds before 19041, WDA_EXCLUDEFROMCAPTURE is stored as WDA_MONITOR, so
  // GetWindowDisplayAffinity later reports WDA_MONITOR.
  w->displayAffinity = affinity == WDA_EXCLUDEFROMCAPTURE && !knowsExclusion ? WDA_MONITOR : affinity;
  return TRUE;
}

BOOL WINAPI GetWindowDisplayAffinity(HWND hwnd, DWORD* affinity) {
  if (winsim::FailedByFault("GetWindowDisplayAffinity", ERROR_ACCESS_DENIED)) return FALSE;
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  // A null output pointer fails without setting an error.
  if (!w || !affinity) return FALSE;
  *affinity = w->displayAffinity;
  return TRUE;
}

// The region handle passes to the window: it is taken over so the program can no longer delete it,
// and only its bounding rect is kept. A null region removes the window's region.
int WINAPI SetWindowRgn(HWND hwnd, HRGN region, BOOL) {
  if (FailedByFault("SetWindowRgn", ERROR_INVALID_PARAMETER)) return 0;
  winsim::Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w) return 0;
  std::shared_ptr<winsim::GdiRegion> shape;
  if (region) {
    shape = desktop.gdi().Get<winsim::GdiRegion>(region);
    // A region the system already owns (given to a window before) cannot be given again.
    if (!shape || !desktop.gdi().TakeOver(region)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  // The old region is released only after the new one was taken, so a failed call leaves the
  // window's region unchanged.
  if (w->regionObject) desktop.gdi().ReleaseTaken(w->regionObject);
  w->regionObject = region;
  w->region = shape ? std::optional<winsim::SceneRect>(shape->rect) : std::nullopt;
  return 1;
}

int WINAPI GetWindowRgnBox(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(TheDesktop().mutex());
  auto w = FindWindowOrFail(hwnd);
  if (!w || !w->region || !rect) return ERROR;
  const winsim::SceneRect& r = *w->region;
  *rect = RECT{r.left, r.top, r.right, r.bottom};
  // A region whose box has zero width or height is NULLREGION, and a window with no region returns
  // ERROR.
  return r.Width() > 0 && r.Height() > 0 ? SIMPLEREGION : NULLREGION;
}
