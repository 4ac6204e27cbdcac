// The secure CRT's checked file open, over the plain wide open (Crt.cpp) with its modes.
#include <cerrno>

#include "winsim/crt.h"
#include "winsim/sim/Faults.h"

errno_t _wfopen_s(FILE** file, const wchar_t* path, const wchar_t* mode) {
  if (!file) return EINVAL;
  *file = nullptr;
  if (!path || !mode) return EINVAL;
  if (auto fault = winsim::FaultFor("_wfopen_s")) return fault->lastError ? errno_t(fault->lastError) : EACCES;
  errno = 0;
  *file = _wfopen(path, mode);
  if (*file) return 0;
  return errno != 0 ? errno : EINVAL;
}
