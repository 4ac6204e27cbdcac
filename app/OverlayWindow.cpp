#include "app/OverlayWindow.h"

#include "app/AppGlobals.h"
#include "app/Logger.h"

namespace {

constexpr const char* kOverlayClassName = "MirvaneFG";
constexpr DWORD kOverlayExStyle = WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE;

// Other windows made top-most later would cover the overlay; raising it again puts it back on top
// without moving, sizing or activating it.
void RaiseTopMost(HWND overlay) {
  SetWindowPos(overlay, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace

bool CreateOverlayWindow(HINSTANCE instance, int x, int y, int width, int height) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = OverlayWndProc;
  windowClass.hInstance = instance;
  // IDC_ARROW in its ANSI spelling: the Windows build is UNICODE, where IDC_ARROW is wide.
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kOverlayClassName;
  if (!RegisterClassExA(&windowClass)) {
    LogError("RegisterClassEx: %d", static_cast<int>(GetLastError()));
    return false;
  }

  HWND overlay = CreateWindowExA(kOverlayExStyle, kOverlayClassName, "MirvaneFG", WS_POPUP, x, y, width, height,
                                 nullptr, nullptr, instance, nullptr);
  if (!overlay) {
    LogError("CreateWindowEx: %d", static_cast<int>(GetLastError()));
    return false;
  }
  gApp.overlayWindow = overlay;

  // Owned by the target, the overlay always stays above it in the z-order.
  SetWindowLongPtrA(overlay, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(gApp.targetWindow));
  // Fully opaque; WS_EX_TRANSPARENT lets clicks through to the windows below.
  SetLayeredWindowAttributes(overlay, 0, 255, LWA_ALPHA);
  ShowWindow(overlay, SW_SHOWNOACTIVATE);
  // Keyboard input stays with the target.
  if (IsWindow(gApp.targetWindow)) {
    SetForegroundWindow(gApp.targetWindow);
    SetFocus(gApp.targetWindow);
  }
  RaiseTopMost(overlay);
  return true;
}

LRESULT CALLBACK OverlayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kOverlayOsdMessage:
      gApp.osdEnabled = wParam != 0;
      return 0;
    case kOverlayPinMessage:
      gApp.overlayPinned = wParam != 0;
      if (gApp.overlayWindow) {
        if (gApp.overlayPinned) ShowWindow(gApp.overlayWindow, SW_SHOWNOACTIVATE);
        RaiseTopMost(gApp.overlayWindow);
      }
      return 0;
    case WM_DESTROY:
      gApp.running = false;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void ApplyOverlayClip(HWND overlay, const RECT& overlayRect, const RECT& monitorRect, bool clip) {
  if (!overlay || !IsWindow(overlay)) return;
  if (!clip) {
    SetWindowRgn(overlay, nullptr, TRUE);
    return;
  }
  const LONG width = overlayRect.right - overlayRect.left;
  const LONG height = overlayRect.bottom - overlayRect.top;
  if (width < 1 || height < 1) return;

  RECT visible = {};
  if (IntersectRect(&visible, &overlayRect, &monitorRect)) {
    // Region coordinates are relative to the overlay's top-left corner.
    visible = RECT{visible.left - overlayRect.left, visible.top - overlayRect.top, visible.right - overlayRect.left,
                   visible.bottom - overlayRect.top};
    if (visible.left <= 0 && visible.top <= 0 && visible.right >= width && visible.bottom >= height) {
      SetWindowRgn(overlay, nullptr, TRUE);
      return;
    }
  }
  // An empty intersection leaves the empty rectangle: nothing of the overlay shows.
  HRGN region = CreateRectRgn(visible.left, visible.top, visible.right, visible.bottom);
  if (!region) return;
  // On success the system owns the region; otherwise it is still ours to delete.
  if (!SetWindowRgn(overlay, region, TRUE)) DeleteObject(region);
}
