/*
 * Simulates per-thread COM apartments and task memory. CoInitializeEx records each thread's mode
 * and a nesting count, and CoUninitialize forgets the apartment once the count returns to zero.
 */
#include <cstdlib>

#include "winsim/com.h"
#include "winsim/sim/Faults.h"

namespace {
// The apartment each thread joined: -1 none, else its COINIT value.
thread_local int t_apartment = -1;
thread_local int t_initCount = 0;
}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  if (auto fault = winsim::FaultFor("CoInitializeEx")) return fault->result;
  const int mode = (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  // A different mode fails without counting. A repeat with the same mode returns S_FALSE but still
  // needs its own CoUninitialize.
  if (t_apartment >= 0 && t_apartment != mode) return RPC_E_CHANGED_MODE;
  const bool first = t_apartment < 0;
  t_apartment = mode;
  ++t_initCount;
  return first ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize() {
  if (t_initCount > 0 && --t_initCount == 0) t_apartment = -1;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

void WINAPI CoTaskMemFree(LPVOID p) { std::free(p); }
