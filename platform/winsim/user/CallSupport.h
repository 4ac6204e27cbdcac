// What winsim's user32 and gdi32 calls share: the running desktop, the window a handle names and
// injected failures reported through GetLastError.
#pragma once

#include <memory>

#include "winsim/kernel.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace winsim {

inline Desktop& TheDesktop() { return World::Get().desktop(); }

// The window behind `hwnd`; null with ERROR_INVALID_WINDOW_HANDLE when there is none.
inline std::shared_ptr<SimWindow> FindWindowOrFail(HWND hwnd) {
  auto w = TheDesktop().Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// True when the scene makes this call of `call` fail; the fault's error code (or `defaultError`
// when it names none) is then the last error.
inline bool FailedByFault(const char* call, DWORD defaultError) {
  auto fault = FaultFor(call);
  if (!fault) return false;
  SetLastError(fault->lastError ? fault->lastError : defaultError);
  return true;
}

}  // namespace winsim
