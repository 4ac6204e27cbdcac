#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"
#include "winsim/user.h"

BOOL WINAPI SetProcessDPIAware() {
  winsim::ProcessState& process = winsim::World::Get().process();
  if (process.dpiAwareness == 0) process.dpiAwareness = 1;
  return TRUE;
}

BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  if (winsim::FailedByFault("SetProcessDpiAwarenessContext", ERROR_ACCESS_DENIED)) return FALSE;
  const auto context = reinterpret_cast<intptr_t>(value);
  if (context > -1 || context < -5) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winsim::ProcessState& process = winsim::World::Get().process();
  // The awareness of a process can be set once; later calls fail as on Windows.
  if (process.dpiAwareness != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  process.dpiAwareness = context;
  return TRUE;
}

UINT WINAPI GetDpiForSystem() {
  const winsim::World& world = winsim::World::Get();
  // A process that is not DPI-aware is told 96 and scaled by the system.
  return winsim::World::Get().process().dpiAwareness == 0 ? 96 : world.scene().systemDpi;
}
