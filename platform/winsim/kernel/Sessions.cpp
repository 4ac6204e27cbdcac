// Terminal-services sessions: every process the simulation knows runs in the scene's session, so
// a scene makes the program look like it runs over remote desktop or in a service session by
// giving it a session other than the console's.
#include <unistd.h>

#include <string>

#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

namespace {

bool KnownProcess(DWORD processId) {
  if (processId == GetCurrentProcessId()) return true;
  for (const auto& p : winsim::World::Get().scene().processes) {
    if (p.pid == processId) return true;
  }
  // The host's own processes, as OpenProcess sees them.
  return processId != 0 && access(("/proc/" + std::to_string(processId)).c_str(), F_OK) == 0;
}

}  // namespace

DWORD WINAPI WTSGetActiveConsoleSessionId() { return winsim::World::Get().scene().session.consoleId; }

BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  if (winsim::FailedByFault("ProcessIdToSessionId", ERROR_ACCESS_DENIED)) return FALSE;
  if (!sessionId || !KnownProcess(processId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sessionId = winsim::World::Get().scene().session.id;
  return TRUE;
}
