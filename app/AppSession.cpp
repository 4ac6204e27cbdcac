#include "app/AppSession.h"

#include "app/AppGlobals.h"

int AppSession::Run(HINSTANCE, uint32_t, bool, bool, bool) {
  const int code = gpus_.Init(gApp.targetWindow);
  // NOT YET BUILT: the session's later steps (overlay, capture, presenter, pipeline, main loop)
  // arrive with the capture, presentation and session work. Until then a session that found its
  // GPUs and monitor ends here as a clean exit.
  Release();
  return code;
}

void AppSession::Release() { gpus_.Shutdown(); }
