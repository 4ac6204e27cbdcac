// Windows, messages, monitors and DPI (user32).
//
// The windows of other programs come from the scene; the program's own windows are made with
// RegisterClassExA and CreateWindowExA and receive messages through their window procedure. Of
// the messages Windows sends by itself, only WM_NCCREATE, WM_CREATE (creation), WM_DESTROY and
// WM_NCDESTROY (destruction) are simulated; position, size, paint and activation notifications
// are not sent. Everything else a window procedure sees was posted or sent by the program, by
// another thread or by the scene's timeline.
#pragma once

#include "winsim/gdi.h"
#include "winsim/types.h"

#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_INVALID_INDEX 1413L

typedef WORD ATOM;
typedef LRESULT(CALLBACK* WNDPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM lParam);

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_USER 0x0400

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Posted messages go to the queue of the thread that made the window; a null window posts to the
// calling thread. Windows of other programs accept messages and ignore them.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window procedure at once on the window's own thread; from another thread it waits
// until the window's thread next looks at its queue (PeekMessageA).
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Never waits. Handles the messages other threads sent first, then returns the oldest posted
// message that passes the filters; WM_QUIT comes once the queue holds nothing else.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
void WINAPI PostQuitMessage(int exitCode);
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Window classes and windows.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// What WM_NCCREATE and WM_CREATE carry in lParam.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// The system's arrow cursor is the only cursor simulated.
#define IDC_ARROW MAKEINTRESOURCE(32512)
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);

// Class names are unique in the process (any letter case); 0 with the reason when refused.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
// Top-level windows only: `parent` becomes the owner. The window starts hidden unless the style
// has WS_VISIBLE, at the top of the z-order among windows of its kind (top-most or not).
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
// The program's windows: WM_DESTROY and WM_NCDESTROY through the window procedure, then the
// window is gone (with its region); windows it owned lose their owner. Only the thread that made
// a window may destroy it.
BOOL WINAPI DestroyWindow(HWND hwnd);

// Visibility, position and z-order. Top-most windows stay above all others, and owned windows
// above their owners.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// Returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND hwnd, int showCommand);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// Window data. GWLP_HWNDPARENT of a top-level window is its owner.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
// Returns the previous value. WS_EX_TOPMOST is changed by SetWindowPos only, as on Windows.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Layered windows show nothing until their attributes are set.
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002
BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// Foreground and keyboard focus. SetFocus works on the calling thread's windows only.
BOOL WINAPI SetForegroundWindow(HWND hwnd);
HWND WINAPI GetForegroundWindow();
HWND WINAPI SetFocus(HWND hwnd);
// GA_PARENT (a child's parent; null for a top-level window), GA_ROOT and GA_ROOTOWNER.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
HWND WINAPI GetAncestor(HWND hwnd, UINT flags);

// Capture exclusion, for the program's own top-level windows. Before Windows 10 2004 (build
// 19041) WDA_EXCLUDEFROMCAPTURE acts as WDA_MONITOR.
#define WDA_NONE 0x00000000
#define WDA_MONITOR 0x00000001
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
BOOL WINAPI SetWindowDisplayAffinity(HWND hwnd, DWORD affinity);
BOOL WINAPI GetWindowDisplayAffinity(HWND hwnd, DWORD* affinity);

// Window regions, in coordinates relative to the window's top-left corner. On success the system
// owns the region object (the program must not delete it); a null region removes the region.
int WINAPI SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// ERROR when the window has no region, else NULLREGION or SIMPLEREGION with its bounds.
int WINAPI GetWindowRgnBox(HWND hwnd, LPRECT rect);

// Rectangles. An empty intersection gives the empty rectangle (0, 0, 0, 0) and FALSE.
BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b);

// Window queries.

BOOL WINAPI EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI IsIconic(HWND hwnd);
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
// Child windows and client areas. EnumChildWindows lists every descendant, depth first, each
// window's children top of the z-order first. The client rectangle is in client coordinates:
// (0, 0) to its size.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC enumFunc, LPARAM lParam);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);

// Monitors and display modes.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;
typedef struct tagMONITORINFOEXA : public tagMONITORINFO {
  CHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXA, *LPMONITORINFOEXA;
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags);
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DMDO_DEFAULT 0
#define DMDO_90 1
#define DMDO_180 2
#define DMDO_270 3
// The display-mode part of DEVMODEA that the program reads; dmSize is 156 as on Windows.
typedef struct _devicemodeA {
  BYTE dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINT dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
} DEVMODEA, *LPDEVMODEA;
BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode);

// DPI.
#define DPI_AWARENESS_CONTEXT_UNAWARE ((DPI_AWARENESS_CONTEXT)-1)
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE ((DPI_AWARENESS_CONTEXT)-2)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ((DPI_AWARENESS_CONTEXT)-3)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((DPI_AWARENESS_CONTEXT)-4)
BOOL WINAPI SetProcessDPIAware();
// Windows 10 1703 and later; the product reaches these two through GetProcAddress.
BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
UINT WINAPI GetDpiForSystem();

// System metrics (SystemInfo.cpp). Only the remote-session flag is simulated; other indices read 0,
// as unknown ones do on Windows.
#define SM_REMOTESESSION 0x1000
int WINAPI GetSystemMetrics(int index);
