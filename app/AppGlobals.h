#pragma once

#include "platform/platform.h"

// Process-wide settings and handles shared by the main thread's parts: set by the entry point,
// the overlay's host messages and the session; read by the main loop, pipeline and presenter.
struct AppGlobals {
  HWND targetWindow = nullptr;
  HWND overlayWindow = nullptr;
  // Cleared when the overlay is destroyed, on WM_QUIT, and when capture is lost for good.
  bool running = true;
  bool osdEnabled = true;           // "--osd"; toggled by overlay message 0x402
  bool lowLatencyRequested = false;  // "--low-latency"
  bool vsyncEnabled = true;
  bool overlayPinned = false;  // overlay message 0x403
};

extern AppGlobals gApp;
