#pragma once

#include "platform/platform.h"

// The overlay: a borderless, top-most, click-through window that never takes the focus, laid
// over the target window and owned by it, into which the presenter shows the frames. Its window
// procedure takes the host's two control messages. Everything here runs on the main thread.

// The host's control messages: on-screen display on (wParam != 0) or off, and pinning the overlay
// visible while the target is in the background (wParam != 0) or not.
constexpr UINT kOverlayOsdMessage = WM_USER + 2;
constexpr UINT kOverlayPinMessage = WM_USER + 3;

// Registers the window class "MirvaneFG", creates the overlay at the given screen rectangle,
// stores it in gApp.overlayWindow, shows it without activating it and gives the foreground and
// the focus back to gApp.targetWindow. False (with one log line) when the class or the window
// cannot be made.
bool CreateOverlayWindow(HINSTANCE instance, int x, int y, int width, int height);

// The overlay's window procedure: the control messages, and WM_DESTROY, which clears
// gApp.running and posts the quit message.
LRESULT CALLBACK OverlayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Limits the visible part of the overlay (at `overlayRect` on screen) to `monitorRect` when `clip`
// is set, through a window region; without `clip`, or when the overlay lies wholly on the
// monitor, the overlay has no region. Does nothing when the overlay is not a window.
void ApplyOverlayClip(HWND overlay, const RECT& overlayRect, const RECT& monitorRect, bool clip);
