/*
 * Answers process queries from the scene's process list first and from the host's /proc after
 * that. OpenProcess builds a Process holding a pid, an image path and a creation FILETIME, then
 * registers it as a handle. QueryFullProcessImageName and GetProcessTimes read those fields back
 * through the handle. Host creation times come from the start ticks in /proc/<pid>/stat plus the
 * boot time in /proc/stat.
 */
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// An open process: the scene's processes first, then the host's real ones, so that two instances
// of the program running side by side see each other.
class Process : public winsim::KernelObject {
 public:
  DWORD pid = 0;
  std::wstring imagePath;
  // A FILETIME value in 100-ns intervals, or 0 when the host's stat files gave nothing to read.
  uint64_t creationFileTime = 0;
};

// Seconds from the FILETIME epoch to the Unix one, so FileTimeFromUnixMs(0) gives 11644473600000 *
// 10000 = 116444736000000000.
constexpr uint64_t kFileTimeUnixOffsetSeconds = 11644473600ull;

uint64_t FileTimeFromUnixMs(int64_t ms) {
  return (uint64_t(ms) + kFileTimeUnixOffsetSeconds * 1000) * 10'000;
}

// The host process's start time: its start in clock ticks after boot plus the boot time.
uint64_t HostProcessCreationFileTime(DWORD pid) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(statFile, line);
  // The command name sits in parentheses and may itself contain spaces or ')', so the last ')'
  // ends it. The remaining fields start two characters later, after ") ".
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Fields after the command name start at field 3; the start time is field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const uint64_t startTicks = std::stoull(field.empty() ? "0" : field);
  std::ifstream procStat("/proc/stat");
  uint64_t bootTime = 0;
  for (std::string key; procStat >> key;) {
    if (key == "btime") {
      procStat >> bootTime;
      break;
    }
  }
  const uint64_t ticksPerSecond = uint64_t(sysconf(_SC_CLK_TCK));
  // Ticks are turned into milliseconds before dividing, which keeps the precision. For example,
  // boot at 1,000,000 s and a start at 250 ticks of 100 Hz give 1,000,000,002,500 ms.
  const uint64_t unixMs = bootTime * 1000 + startTicks * 1000 / ticksPerSecond;
  return FileTimeFromUnixMs(int64_t(unixMs));
}

}  // namespace

DWORD WINAPI GetCurrentProcessId() { return DWORD(getpid()); }

DWORD WINAPI GetCurrentThreadId() { return DWORD(gettid()); }

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
  if (winsim::FailedByFault("OpenProcess", ERROR_ACCESS_DENIED)) return nullptr;
  winsim::World& world = winsim::World::Get();
  auto process = std::make_shared<Process>();
  process->pid = processId;
  bool found = false;
  // A scene process with this pid takes precedence over a host one. One marked accessDenied fails
  // before any handle is made.
  for (const auto& p : world.scene().processes) {
    if (p.pid != processId) continue;
    if (p.accessDenied) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    process->imagePath = winsim::Utf8ToWide(p.imagePath);
    // Scene processes were started a minute before the world.
    process->creationFileTime = FileTimeFromUnixMs(world.StartWallTimeMs() - 60'000);
    found = true;
  }
  // The program's own pid is looked up only when the scene has no entry for it.
  if (!found && processId == GetCurrentProcessId()) {
    wchar_t path[1024];
    GetModuleFileNameW(nullptr, path, 1024);
    process->imagePath = path;
    process->creationFileTime = HostProcessCreationFileTime(processId);
    found = true;
  }
  if (!found && processId != 0) {
    const std::string proc = "/proc/" + std::to_string(processId);
    if (access(proc.c_str(), F_OK) == 0) {
      char target[4096];
      const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
      // The process exists but its executable link cannot be read, which is reported as denied
      // access.
      if (n <= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      target[n] = 0;
      process->imagePath = winsim::WindowsPath(target);
      process->creationFileTime = HostProcessCreationFileTime(processId);
      found = true;
    }
  }
  if (!found) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The handle keeps a snapshot of the image path and creation time as they were when it was
  // opened.
  return world.handles().Add(process);
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR name, PDWORD size) {
  auto p = winsim::World::Get().handles().Get<Process>(process);
  if (!p || !name || !size) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // *size counts characters including the terminator: a 10-character path needs 11, and on success
  // *size becomes 10.
  if (p->imagePath.size() + 1 > *size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(name, p->imagePath.c_str(), (p->imagePath.size() + 1) * sizeof(wchar_t));
  *size = DWORD(p->imagePath.size());
  return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameA(HANDLE process, DWORD, LPSTR name, PDWORD size) {
  auto p = winsim::World::Get().handles().Get<Process>(process);
  if (!p || !name || !size) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::string ansi = winsim::WideToAnsi(p->imagePath, GetACP());
  // Here the count is in bytes of the converted string, which under UTF-8 can exceed the number of
  // characters.
  if (ansi.size() + 1 > *size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
  *size = DWORD(ansi.size());
  return TRUE;
}

BOOL WINAPI GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                            LPFILETIME user) {
  auto p = winsim::World::Get().handles().Get<Process>(process);
  // The pseudo-handle from GetCurrentProcess is not in the handle table, so a temporary Process is
  // built that holds only the creation time.
  if (!p && process == GetCurrentProcess()) {
    p = std::make_shared<Process>();
    p->creationFileTime = HostProcessCreationFileTime(GetCurrentProcessId());
  }
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *creation = FILETIME{DWORD(p->creationFileTime & 0xFFFFFFFFu), DWORD(p->creationFileTime >> 32)};
  *exit = FILETIME{};
  *kernel = FILETIME{};
  *user = FILETIME{};
  return TRUE;
}
