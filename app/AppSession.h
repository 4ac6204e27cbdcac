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
  // Releases whatever set-up created, in reverse order of creation; safe after any failure.
  void Release();

  GpuSelection gpus_;
};
