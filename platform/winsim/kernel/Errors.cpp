#include "winsim/kernel.h"

namespace {
// The last error is per thread, as on Windows.
thread_local DWORD t_lastError = 0;
}  // namespace

DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD error) { t_lastError = error; }
