/*
 * Drives one session from set-up to teardown. Run chains the GPU selection, overlay, capture,
 * presenter and pipeline steps, and each step runs only while the previous ones returned 0, so the
 * first failure's code becomes the exit code. Capture comes from a fallback chain of DXGI desktop
 * duplication, on one or two devices, and Windows.Graphics.Capture. Where WGC sits in that chain
 * depends on the OS build, which is read at most once per process. The main loop pumps messages,
 * hides the overlay while the target moves and re-places it once it is still, and ticks the
 * pipeline. Release runs at the end whatever the outcome.
 */
#include "app/AppSession.h"

#include "app/AppGlobals.h"
#include "app/Logger.h"
#include "app/OverlayWindow.h"
#include "app/SessionRecord.h"
#include "capture/DXGICapture.h"
#include "capture/WGCCapture.h"
#include "capture/WgcSupport.h"
#include "platform/winrt_capture.h"
#include "diag/GpuInfo.h"
#include "diag/StatsIpc.h"

namespace {

// Exit codes of the steps made here. GpuSelection returns 11 and 15 itself, so together they span
// 10 to 15.
constexpr int kSessionCodeNoCapture = 10;
constexpr int kSessionCodeOverlay = 12;
constexpr int kSessionCodePresenter = 13;
constexpr int kSessionCodePipeline = 14;

// The overlay is re-placed once the target has been still this long.
constexpr ULONGLONG kSettleMs = 120;
// Poll interval while the target moves or settles. It is short, so the end of the settle time is
// seen within a few milliseconds.
constexpr DWORD kMovingPollMs = 8;
// Poll interval while the overlay is unpinned and the target is not in the foreground. No pipeline
// ticks happen then.
constexpr DWORD kBackgroundPollMs = 100;
// Ticks the show procedure tries to put a fresh frame on screen before the overlay appears.
constexpr int kShowTicks = 4;

// Windows.Graphics.Capture can be the second method only from this Windows 11 build on: before
// it, the capture border and other limits make it the last resort.
constexpr DWORD kWgcPreferredBuild = 22631;

// The cached verdict of EvaluateWgcOsSupport. It stays Unknown until CreateCapture first needs it,
// then stays No or Yes, because the evaluation never returns Unknown.
enum class WgcOsSupport { Unknown, No, Yes };
WgcOsSupport gWgcOsSupport = WgcOsSupport::Unknown;

// The visible frame: the extended frame bounds leave out the invisible resize borders.
RECT ReadTargetRect(HWND target) {
  RECT rect{};
  // If the DWM query fails, the plain window rect is used instead, which includes the invisible
  // borders.
  if (FAILED(DwmGetWindowAttribute(target, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect))) {
    GetWindowRect(target, &rect);
  }
  return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

uint32_t RectWidth(const RECT& r) { return uint32_t(r.right - r.left); }
uint32_t RectHeight(const RECT& r) { return uint32_t(r.bottom - r.top); }

// The result is No also when the version cannot be read, which makes WGC the last resort. Example:
// 10.0.22631 or later gives Yes, 10.0.22621 gives No, and a major version above 10 gives Yes
// whatever the build.
WgcOsSupport EvaluateWgcOsSupport() {
  RTL_OSVERSIONINFOW os{};
  if (!ReadOsVersion(&os)) return WgcOsSupport::No;
  LogInfo("OS version: %lu.%lu.%lu", static_cast<unsigned long>(os.dwMajorVersion),
          static_cast<unsigned long>(os.dwMinorVersion), static_cast<unsigned long>(os.dwBuildNumber));
  const bool newer = os.dwMajorVersion > 10 || (os.dwMajorVersion == 10 && os.dwBuildNumber >= kWgcPreferredBuild);
  return newer ? WgcOsSupport::Yes : WgcOsSupport::No;
}

}  // namespace

// Tears down through Release, so resources are freed even if Run was never called. Run itself
// already calls Release before returning.
AppSession::~AppSession() { Release(); }

// Each step runs only while code is still 0, so later steps are skipped after a failure, but
// Release always runs. Example: if CreatePresenter fails, the result is 13, the pipeline and main
// loop never start, and Release frees the capture and the devices.
int AppSession::Run(HINSTANCE instance, uint32_t multiplier, bool fgEnabled, bool autoMode, bool lightweight) {
  int code = gpus_.Init(gApp.targetWindow);
  if (code == 0) code = CreateOverlay(instance);
  if (code == 0) {
    // Done before the capture exists, so that the capture never sees the overlay's own frames.
    ExcludeOverlayFromCapture();
    code = CreateCapture();
  }
  if (code == 0) {
    if (captureIsWgc_) {
      LogInfo("Capture method: WGC");
    } else if (gpus_.dualDevice()) {
      LogInfo("Capture method: DXGI DD (dual-device: iGPU capture + dGPU compute)");
    } else {
      LogInfo("Capture method: DXGI DD (single device)");
    }
    // Only captures that ask for it get the overlay clipped to the source monitor. The clip is
    // applied once here and again each time the overlay is re-placed.
    monitorClip_ = capture_->NeedsMonitorClip();
    ApplyClip(overlayRect_);
    LogInfo("Overlay source-monitor clip: %s", monitorClip_ ? "ON" : "OFF");
    code = CreatePresenter();
  }
  if (code == 0) {
    // The rules run before config_ is filled because they may rewrite multiplier, autoMode and
    // lightweight through the references.
    ApplyMultiplierRules(multiplier, autoMode, lightweight);
    config_.multiplier = multiplier;
    config_.monitorHz = gpus_.refreshHz();
    // Frame generation is on when it was enabled or when AUTO survived the multiplier rules.
    config_.frameGen = fgEnabled || autoMode;
    config_.vsync = gApp.vsyncEnabled;
    config_.lightweight = lightweight;
    config_.autoMode = autoMode;
    // The pipeline gets the capture and presenter as raw pointers. Both are members of this
    // session and are released after pipeline_.Shutdown in both ShutDownSession and Release.
    if (!pipeline_.Init(gpus_.device(), capture_.get(), &presenter_, config_)) {
      LogError("Pipeline init failed");
      code = kSessionCodePipeline;
    }
  }
  if (code == 0) {
    // Stats sharing starts only once every set-up step has succeeded. ShutDownSession stops it
    // again.
    StatsIpc::Instance().Start();
    if (HWND console = GetConsoleWindow()) ShowWindow(console, SW_HIDE);
    LogInfo("Entering main loop...");
    RunMainLoop();
    // Runs only after the loop ends normally. Release below then repeats the shutdown calls on
    // parts already shut down.
    ShutDownSession();
  }
  Release();
  return code;
}

int AppSession::CreateOverlay(HINSTANCE instance) {
  // The overlay starts exactly over the target's visible frame. targetRect_ also sizes the
  // presenter later.
  targetRect_ = ReadTargetRect(gApp.targetWindow);
  overlayRect_ = targetRect_;
  const int width = int(RectWidth(targetRect_));
  const int height = int(RectHeight(targetRect_));
  if (!CreateOverlayWindow(instance, int(targetRect_.left), int(targetRect_.top), width, height)) {
    LogError("CreateOverlayWindow failed");
    return kSessionCodeOverlay;
  }
  LogInfo("Overlay: %p at (%d,%d) %ux%u", static_cast<void*>(gApp.overlayWindow), int(targetRect_.left),
          int(targetRect_.top), unsigned(width), unsigned(height));
  return 0;
}

void AppSession::ExcludeOverlayFromCapture() {
  // Excluding the overlay from capture is preferred. WDA_MONITOR is the fallback. Neither failure
  // stops set-up.
  if (SetWindowDisplayAffinity(gApp.overlayWindow, WDA_EXCLUDEFROMCAPTURE)) {
    LogInfo("WDA_EXCLUDEFROMCAPTURE OK");
    return;
  }
  LogWarn("WDA_EXCLUDEFROMCAPTURE failed (err=%d), trying WDA_MONITOR", static_cast<int>(GetLastError()));
  LogInfo("WDA_MONITOR: %s", SetWindowDisplayAffinity(gApp.overlayWindow, WDA_MONITOR) ? "OK" : "FAILED");
}

// The order is: duplication on the primary device when only one device exists, then WGC when the
// OS build prefers it, then duplication on a capture adapter, and finally WGC on older builds.
// Example: a single-GPU machine on build 19045 tries duplication, then the capture-adapter search,
// then WGC as the last resort.
int AppSession::CreateCapture() {
  if (!gpus_.dualDevice() && TryDuplicationOnPrimary()) return 0;
  if (gWgcOsSupport == WgcOsSupport::Unknown) gWgcOsSupport = EvaluateWgcOsSupport();
  if (gWgcOsSupport == WgcOsSupport::Yes) {
    if (TryWgc()) return 0;
    LogWarn("WGC init failed, trying DXGI dual-device...");
  }
  const int bridge = TryDuplicationOnCaptureAdapter();
  // A nonzero code means the bridge failed, and that code ends the chain. A capture already in
  // place means success with 0. Otherwise the chain goes on.
  if (bridge != 0 || capture_) return bridge;
  if (gWgcOsSupport == WgcOsSupport::No) {
    LogWarn("Capture: DXGI dual-device also failed, falling back to WGC as last resort...");
    if (TryWgc()) return 0;
    LogWarn("WGC init also failed (last resort exhausted)");
  }
  LogError("All capture methods failed (DXGI single-device, WGC, DXGI dual-device all exhausted)");
  return kSessionCodeNoCapture;
}

bool AppSession::TryDuplicationOnPrimary() {
  auto capture = std::make_unique<DXGICapture>();
  // On a single device the primary adapter is the output adapter, so captureOutput is the target
  // monitor's output on this device.
  if (!capture->Init(gpus_.device(), uint32_t(gpus_.captureOutput()))) {
    LogWarn("DXGI DD (single device) failed on primary adapter, trying WGC...");
    return false;
  }
  capture->SetTargetWindow(gApp.targetWindow);
  LogInfo("Capture: DXGI DD (single device) %ux%u", capture->GetWidth(), capture->GetHeight());
  capture_ = std::move(capture);
  return true;
}

bool AppSession::TryWgc() {
  // Support is checked on every attempt. A build without WGC compiled in reaches the false branch,
  // and the chain moves on.
  if (!IsWgcSupported()) {
    LogWarn("WGC not supported (need Windows 10 1903+)");
    return false;
  }
#if MIRVANE_HAS_WGC
  auto capture = std::make_unique<WGCCapture>();
  if (!capture->Init(gpus_.device(), gApp.targetWindow)) return false;
  LogInfo("Capture: WGC %ux%u", capture->GetWidth(), capture->GetHeight());
  capture_ = std::move(capture);
  // Only the WGC path sets this flag. Run reads it to choose its log line.
  captureIsWgc_ = true;
  return true;
#else
  return false;
#endif
}

int AppSession::TryDuplicationOnCaptureAdapter() {
  // On a single device, this first searches for another adapter that owns the target monitor. When
  // none is found it returns 0 without a capture, so the chain continues. In dual-device mode the
  // capture device created by Init is used.
  if (!gpus_.dualDevice() && !gpus_.FindCaptureAdapter()) return 0;
  if (!gpus_.captureDevice()) return 0;
  auto capture = std::make_unique<DXGICapture>();
  if (!capture->Init(gpus_.captureDevice(), uint32_t(gpus_.captureOutput()))) {
    LogWarn("DXGI DD dual-device also failed on iGPU");
    // Dual-device is dropped so that ApplyMultiplierRules and the log lines see a single device.
    gpus_.ClearDualDevice();
    return 0;
  }
  capture->SetTargetWindow(gApp.targetWindow);
  LogInfo("Capture: DXGI DD (iGPU) %ux%u", capture->GetWidth(), capture->GetHeight());
  // The bridge takes the duplication's size and follows its HDR mode, so the staging and target
  // textures match the captured format.
  const int code = gpus_.CreateStagingBridge(capture->GetWidth(), capture->GetHeight(),
                                             capture->GetColorMode() == ColorMode::HdrScRgb);
  if (code != 0) return code;
  // The capture receives both textures and one context per device to move frames from the capture
  // GPU to the generation GPU.
  capture->AttachBridge(gpus_.stagingTexture(), gpus_.bridgeTexture(), gpus_.captureContext(), gpus_.context());
  capture_ = std::move(capture);
  return 0;
}

void AppSession::ApplyClip(const RECT& overlayRect) {
  ApplyOverlayClip(gApp.overlayWindow, overlayRect, gpus_.monitorRect(), monitorClip_);
}

int AppSession::CreatePresenter() {
  // Low latency is forced whenever vsync is off, whatever the command line says.
  const bool lowLatency = gApp.lowLatencyRequested || !gApp.vsyncEnabled;
  LogInfo("Presenter: LL=%d (cli=%d, vsync=%d)", lowLatency ? 1 : 0, gApp.lowLatencyRequested ? 1 : 0,
          gApp.vsyncEnabled ? 1 : 0);
  // The presenter is sized from the target rect at set-up, not from the capture size. The main
  // loop resizes it after each move.
  if (!presenter_.Init(gApp.overlayWindow, gpus_.device(), RectWidth(targetRect_), RectHeight(targetRect_), lowLatency,
                       capture_->GetColorMode())) {
    LogError("Presenter init failed");
    return kSessionCodePresenter;
  }
  LogInfo("Presenter: %ux%u", RectWidth(targetRect_), RectHeight(targetRect_));
  return 0;
}

// reason is a bit mask: 1 for dual-device, 2 for a low-end GPU, 4 for a refresh rate below 160 Hz.
// Example: one 144 Hz GPU gives 4, so the multiplier becomes x2 and AUTO is switched off. A single
// 165 Hz GPU that is not low-end gives 0 and leaves the choice alone.
void AppSession::ApplyMultiplierRules(uint32_t& multiplier, bool& autoMode, bool& lightweight) const {
  const int reason = (gpus_.dualDevice() ? 1 : 0) + (gpus_.lowEndGpu() ? 2 : 0) + (gpus_.refreshHz() < 160 ? 4 : 0);
  if (reason != 0) {
    // Logs only when forcing x2 actually changes the chosen setting.
    if (autoMode || multiplier != 2) LogInfo("Multiplier fixed at x2 for this session (reason=%d)", reason);
    multiplier = 2;
    autoMode = false;
  }
  // A low-end GPU always gets the FP16 profile, regardless of the reason mask.
  if (gpus_.lowEndGpu() && !lightweight) {
    LogInfo("Low-end GPU detected: switching to a lighter shader profile");
    lightweight = true;
  }
  LogInfo("Shader profile: %s", lightweight ? "lightweight" : "standard");
}

// Pacing is reset before the ticks. A Tick returning true ends the attempts early, and every other
// attempt waits 1 ms. SW_SHOWNOACTIVATE leaves keyboard focus with the target.
void AppSession::ShowOverlay(bool& visible) {
  pipeline_.ResetPacing();
  for (int i = 0; i < kShowTicks; ++i) {
    if (pipeline_.Tick()) break;
    Sleep(1);
  }
  ShowWindow(gApp.overlayWindow, SW_SHOWNOACTIVATE);
  visible = true;
}

void AppSession::RunMainLoop() {
  RECT lastRect = ReadTargetRect(gApp.targetWindow);
  bool moving = false;
  ULONGLONG lastMoveTick = 0;
  bool visible = true;
  HWND lastForeground = nullptr;

  while (gApp.running) {
    MSG msg;
    // All pending messages are drained on each pass. WM_QUIT ends the session instead of being
    // dispatched.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        gApp.running = false;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!gApp.running) break;
    // The capture decides whether the target still exists. Breaking out here still leads to
    // ShutDownSession.
    if (!capture_->IsTargetAlive()) {
      LogWarn("Target window gone, exiting.");
      break;
    }

    const RECT rect = ReadTargetRect(gApp.targetWindow);
    const ULONGLONG now = GetTickCount64();
    // Any change of position or size restarts the settle timer. The overlay is hidden only on the
    // first change of a move.
    if (!SameRect(rect, lastRect)) {
      // Hidden while the target moves: a frame drawn at the old place would trail behind it.
      lastRect = rect;
      lastMoveTick = now;
      if (!moving) {
        moving = true;
        ShowWindow(gApp.overlayWindow, SW_HIDE);
        visible = false;
      }
      Sleep(kMovingPollMs);
      continue;
    }
    // After the rect has been unchanged for kSettleMs, the overlay is moved, re-clipped and
    // resized before it is shown again. Example: last change at 1000 ms, now at 1080 ms means keep
    // waiting; at 1120 ms the overlay is re-placed.
    if (moving) {
      if (now - lastMoveTick < kSettleMs) {
        Sleep(kMovingPollMs);
        continue;
      }
      moving = false;
      // SWP_NOZORDER keeps the current z-order, and SWP_NOACTIVATE keeps focus on the target.
      SetWindowPos(gApp.overlayWindow, nullptr, int(rect.left), int(rect.top), int(RectWidth(rect)),
                   int(RectHeight(rect)), SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyClip(rect);
      presenter_.Resize(RectWidth(rect), RectHeight(rect));
      ShowOverlay(visible);
    }

    const HWND foreground = GetForegroundWindow();
    // The target counts as active when it or its root window is in the foreground, so a
    // child-window target works too.
    const bool targetActive =
        foreground == gApp.targetWindow || foreground == GetAncestor(gApp.targetWindow, GA_ROOT);
    // When unpinned, the overlay follows focus. It is shown and ticked only while the target is
    // active; otherwise it is hidden and polled slowly.
    if (!gApp.overlayPinned) {
      if (targetActive) {
        if (!visible) ShowOverlay(visible);
        pipeline_.Tick();
      } else {
        if (visible) {
          ShowWindow(gApp.overlayWindow, SW_HIDE);
          visible = false;
        }
        Sleep(kBackgroundPollMs);
      }
      continue;
    }
    if (!visible) ShowOverlay(visible);
    // When pinned, the overlay stays visible. It is raised to topmost on every pass while the
    // target is active, and once after each other foreground change.
    if (foreground != lastForeground || targetActive) {
      SetWindowPos(gApp.overlayWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      lastForeground = foreground;
    }
    pipeline_.Tick();
  }
}

// The stats IPC stops first. The fps sums are read and recorded before pipeline_.Shutdown runs,
// then the presenter and the capture are shut down in that order.
void AppSession::ShutDownSession() {
  LogInfo("Shutting down...");
  StatsIpc::Instance().Stop();
  const std::string& monitor = gpus_.monitorName();
  LogInfo("Session fps: hz=%u sec=%u src_sum=%.1f out_sum=%.1f monitor=%s", pipeline_.statsHz, pipeline_.statsSeconds,
          pipeline_.srcFpsSum, pipeline_.outFpsSum, monitor.empty() ? "?" : monitor.c_str());
  WriteSessionRecord({pipeline_.statsHz, pipeline_.statsSeconds, pipeline_.srcFpsSum, pipeline_.outFpsSum}, monitor);
  pipeline_.Shutdown();
  presenter_.Release();
  capture_->Shutdown();
}

// gpus_ goes last because the pipeline, presenter and capture were all made on its devices.
void AppSession::Release() {
  pipeline_.Shutdown();
  presenter_.Release();
  capture_.reset();
  gpus_.Shutdown();
}
