// MirvaneFG's entry point: settings, log, options, target window and mode, then the session.
#include "app/AppGlobals.h"
#include "app/AppSession.h"
#include "app/FrameGenMode.h"
#include "app/SessionRecord.h"
#include "app/Logger.h"
#include "app/StartupOptions.h"
#include "app/WindowSelection.h"
#include "diag/CrashReporter.h"
#include "diag/FileVersion.h"
#include "diag/GpuInfo.h"
#include "platform/platform.h"

namespace {

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForSystemFn = UINT(WINAPI*)();

// Both functions are newer than the oldest Windows 10 we run on, so they are looked up.
FARPROC User32Function(const char* name) {
  // Only a module already in the process is looked up; null leads callers to their fallbacks.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? GetProcAddress(user32, name) : nullptr;
}

void BecomeDpiAware() {
  auto setContext = reinterpret_cast<SetProcessDpiAwarenessContextFn>(
      reinterpret_cast<void*>(User32Function("SetProcessDpiAwarenessContext")));
  // Falls back to system-wide DPI awareness when per-monitor v2 is missing or refused.
  if (!setContext || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
}

UINT SystemDpi() {
  auto getDpi = reinterpret_cast<GetDpiForSystemFn>(reinterpret_cast<void*>(User32Function("GetDpiForSystem")));
  // 96 DPI is 100% scale, so a system DPI of 144 logs scale=1.50.
  return getDpi ? getDpi() : 96;
}

void LogIdentification() {
  LogInfo("MirvaneFG starting...");
  LogInfo("Version: %s", ReadProgramFileVersion().ToString().c_str());
  LogInfo("Build: %s %s", __DATE__, __TIME__);
  const UINT dpi = SystemDpi();
  LogInfo("DPI: process=PerMonitorV2 (best-effort), system_dpi=%u (scale=%.2f)", dpi, dpi / 96.0);
}

// The target window from the options or the console list; null when none was chosen, with the
// reason already logged except for the two "no window" cases the caller reports.
HWND ChooseTargetWindow(const StartupOptions& options, bool* invalidHandle) {
  *invalidHandle = false;
  if (options.hwnd != 0) {
    // The number from the command line is taken as the handle's value, through a pointer-sized
    // integer.
    HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(options.hwnd));
    if (!IsWindow(hwnd)) {
      LogError("Invalid HWND: %p", static_cast<void*>(hwnd));
      *invalidHandle = true;
      return nullptr;
    }
    LogInfo("Direct HWND: %p", static_cast<void*>(hwnd));
    return hwnd;
  }
  if (options.target) {
    LogInfo("Target process: %s", options.target->c_str());
    return SelectWindowByProcess(*options.target);
  }
  return SelectWindowFromList();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // DPI awareness is set before any window exists, since it affects how later windows are scaled.
  BecomeDpiAware();
  OpenLog("MirvaneFG.log");
  LogIdentification();
  // Runs before this session writes its own record, so only leftovers from other runs are judged.
  CleanupSessionRecords();
  if (StartCrashReporting(L"", "")) {
    LogInfo("Wendle initialized successfully");
  } else {
    LogWarn("Wendle initialization failed, crash reporting disabled");
  }
  ReportStartupGpuInfo();

  // Options are read after the log is open, so the start-up lines come first.
  const StartupOptions options = ParseStartupOptions(ProgramArguments());
  ApplyStartupSettings(options, gApp);

  bool invalidHandle = false;
  gApp.targetWindow = ChooseTargetWindow(options, &invalidHandle);
  if (!gApp.targetWindow) {
    // An invalid handle was already logged as an error, so only the other failures are reported
    // here.
    if (!invalidHandle) LogError("No window selected");
    CloseLog();
    return 1;
  }

  // mult and prec keep -1 when the options were absent.
  const FrameGenMode mode = ChooseFrameGenMode(options.mult, options.prec);

  AppSession session;
  const int result = session.Run(instance, mode.multiplier, mode.fgEnabled, mode.autoMode, mode.lightweight);
  // A nonzero session result becomes the process exit code.
  if (result != 0) {
    LogError("Init failed (exit=%d). See MirvaneFG.log", result);
    CloseLog();
    return result;
  }
  // Destroying the overlay runs its WM_DESTROY handler, which clears gApp.running and posts the
  // quit message.
  if (gApp.overlayWindow) DestroyWindow(gApp.overlayWindow);
  LogInfo("MirvaneFG exited cleanly");
  CloseLog();
  return 0;
}
