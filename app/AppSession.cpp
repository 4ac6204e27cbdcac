#include "app/AppSession.h"

#include "app/AppGlobals.h"
#include "app/Logger.h"
#include "app/OverlayWindow.h"

namespace {

constexpr int kSessionCodeOverlay = 12;

}  // namespace

int AppSession::Run(HINSTANCE instance, uint32_t, bool, bool, bool) {
  int code = gpus_.Init(gApp.targetWindow);
  if (code == 0) code = CreateOverlay(instance);
  if (code == 0) ExcludeOverlayFromCapture();
  // NOT YET BUILT: the session's later steps (capture, presenter, pipeline, statistics server,
  // main loop) arrive with the capture, presentation and session work. Until then a session
  // whose overlay stands ends here as a clean exit.
  Release();
  return code;
}

int AppSession::CreateOverlay(HINSTANCE instance) {
  // The visible frame: the extended frame bounds leave out the invisible resize borders.
  if (FAILED(DwmGetWindowAttribute(gApp.targetWindow, DWMWA_EXTENDED_FRAME_BOUNDS, &targetRect_, sizeof targetRect_))) {
    GetWindowRect(gApp.targetWindow, &targetRect_);
  }
  const int width = int(targetRect_.right - targetRect_.left);
  const int height = int(targetRect_.bottom - targetRect_.top);
  if (!CreateOverlayWindow(instance, int(targetRect_.left), int(targetRect_.top), width, height)) {
    LogError("CreateOverlayWindow failed");
    return kSessionCodeOverlay;
  }
  LogInfo("Overlay: %p at (%d,%d) %ux%u", static_cast<void*>(gApp.overlayWindow), int(targetRect_.left),
          int(targetRect_.top), unsigned(width), unsigned(height));
  return 0;
}

void AppSession::ExcludeOverlayFromCapture() {
  if (SetWindowDisplayAffinity(gApp.overlayWindow, WDA_EXCLUDEFROMCAPTURE)) {
    LogInfo("WDA_EXCLUDEFROMCAPTURE OK");
    return;
  }
  LogWarn("WDA_EXCLUDEFROMCAPTURE failed (err=%d), trying WDA_MONITOR", static_cast<int>(GetLastError()));
  LogInfo("WDA_MONITOR: %s", SetWindowDisplayAffinity(gApp.overlayWindow, WDA_MONITOR) ? "OK" : "FAILED");
}

void AppSession::Release() { gpus_.Shutdown(); }
