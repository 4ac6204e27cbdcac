#include "app/AppSession.h"

int AppSession::Run(HINSTANCE, uint32_t, bool, bool, bool) {
  // NOT YET BUILT: the session's steps (adapters and devices, overlay, capture, presenter,
  // pipeline, main loop) arrive with the session work. Until then a run ends here as a clean
  // exit, right after the target window and the mode were settled.
  return 0;
}
