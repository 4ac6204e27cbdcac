#pragma once

#include <cstdint>

#include "app/GpuSelection.h"
#include "platform/platform.h"

// The session: builds the devices, overlay, capture, presenter and frame pipeline in order, runs
// the main loop and tears everything down again. Run's result is the process exit code: 0 for a
// normal end, 10 to 15 for the step that failed.
class AppSession {
 public:
  int Run(HINSTANCE instance, uint32_t multiplier, bool fgEnabled, bool autoMode, bool lightweight);

 private:
  // The steps of set-up in their order; each returns 0 or the session code of its failure.
  int CreateOverlay(HINSTANCE instance);
  void ExcludeOverlayFromCapture();
  // Releases whatever set-up created, in reverse order of creation; safe after any failure. The
  // overlay window stays: the entry point destroys it after a session that ended normally.
  void Release();

  GpuSelection gpus_;
  RECT targetRect_{};  // the target's visible frame at set-up
};
