/*
 * Implements the Windows time calls on top of the simulated world's clock, so advancing that clock
 * moves every value here and Sleep waits on it. The performance counter and tick counts add a
 * fixed one-hour uptime to the clock's nanoseconds. Wall time is the world's start wall time plus
 * the elapsed clock milliseconds. Local time starts from the scene's fixed start when it has one,
 * and from the host's zone otherwise. FILETIME values are that same wall time shifted to the 1601
 * epoch and counted in 100 ns units.
 */
#include <ctime>

#include "winsim/kernel.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/World.h"

namespace {

// The simulated machine has been up for an hour when the world starts, so tick counts and
// performance counters are never near zero, as on a real machine.
constexpr int64_t kUptimeAtStartNs = 3600ll * 1000 * 1000 * 1000;
// Ten million counts per second, so one count is 100 ns and QueryPerformanceCounter divides
// nanoseconds by 100.
constexpr int64_t kQpcFrequency = 10'000'000;
// Milliseconds between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr int64_t kFileTimeEpochOffsetMs = 11644473600000ll;

int64_t NowNs() { return winsim::World::Get().clock().NowNs(); }

SYSTEMTIME FromTm(const std::tm& tm, int millisecond) {
  SYSTEMTIME st{};
  st.wYear = WORD(tm.tm_year + 1900);
  st.wMonth = WORD(tm.tm_mon + 1);
  st.wDayOfWeek = WORD(tm.tm_wday);
  st.wDay = WORD(tm.tm_mday);
  st.wHour = WORD(tm.tm_hour);
  st.wMinute = WORD(tm.tm_min);
  st.wSecond = WORD(tm.tm_sec);
  st.wMilliseconds = WORD(millisecond);
  return st;
}

// The clock's nanoseconds are truncated to whole milliseconds before they are added to the start
// wall time.
int64_t WallNowMs() { return winsim::World::Get().StartWallTimeMs() + NowNs() / 1'000'000; }

}  // namespace

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  // For example, 5 ms into the run: (3,600,000,000,000 + 5,000,000) / 100 = 36,000,050,000 counts.
  count->QuadPart = (kUptimeAtStartNs + NowNs()) / (1'000'000'000 / kQpcFrequency);
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kQpcFrequency;
  return TRUE;
}

ULONGLONG WINAPI GetTickCount64() { return ULONGLONG((kUptimeAtStartNs + NowNs()) / 1'000'000); }

// Keeps only the low 32 bits, so the value wraps to zero after 2^32 ms (about 49.7 days), as
// GetTickCount does on Windows.
DWORD WINAPI GetTickCount() { return DWORD(GetTickCount64() & 0xFFFFFFFFu); }

void WINAPI Sleep(DWORD milliseconds) {
  winsim::World::Get().clock().WaitFor(int64_t(milliseconds) * 1'000'000);
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  const winsim::World& world = winsim::World::Get();
  if (const auto& start = world.scene().localTimeAtStart) {
    // A fixed start makes every timestamp of a virtual-time run reproducible.
    std::tm tm{};
    tm.tm_year = start->year - 1900;
    tm.tm_mon = start->month - 1;
    tm.tm_mday = start->day;
    tm.tm_hour = start->hour;
    tm.tm_min = start->minute;
    tm.tm_sec = start->second;
    // timegm reads the scene's fields as UTC, so the host zone never enters. gmtime_r then carries
    // any overflow into the date, so second 59 plus 2,000 elapsed ms rolls over into the next
    // minute.
    const int64_t ms = int64_t(timegm(&tm)) * 1000 + start->millisecond + NowNs() / 1'000'000;
    const std::time_t seconds = std::time_t(ms / 1000);
    gmtime_r(&seconds, &tm);
    *time = FromTm(tm, int(ms % 1000));
    return;
  }
  const int64_t ms = WallNowMs();
  const std::time_t seconds = std::time_t(ms / 1000);
  std::tm tm{};
  // Only this path depends on the host's time zone.
  localtime_r(&seconds, &tm);
  *time = FromTm(tm, int(ms % 1000));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
  // The value is 100 ns ticks since 1601, so milliseconds are shifted by the epoch offset and
  // multiplied by 10,000.
  const uint64_t ticks = uint64_t(WallNowMs() + kFileTimeEpochOffsetMs) * 10'000;
  time->dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
  time->dwHighDateTime = DWORD(ticks >> 32);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  const uint64_t ticks = (uint64_t(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  const int64_t ms = int64_t(ticks / 10'000) - kFileTimeEpochOffsetMs;
  const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  // gmtime_r fails when the seconds cannot be broken into a calendar date, and the call then
  // reports an invalid parameter.
  if (!gmtime_r(&seconds, &tm)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *systemTime = FromTm(tm, int(ms - int64_t(seconds) * 1000));
  return TRUE;
}
