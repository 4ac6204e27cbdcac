#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

// Every diagnostic line of the program goes through here, to standard output and, once opened,
// to the log file: "[YYYY-MM-DD hh:mm:ss.mmm] [pid=N] [LEVEL] message". Safe from any thread:
// one lock makes each line whole and keeps both sinks in the same order.
class Logger {
 public:
  enum class Level { Info, Warn, Error };

  static Logger& Instance();

  // Opens `path` (UTF-8) for appending, first deleting it when it is larger than kMaxOpenSize.
  // An empty path or a failed open leaves logging on standard output only, with a warning.
  void Open(const std::string& path);
  void Close();
  void Write(Level level, const char* format, va_list args);

  // A file larger than this is started afresh when the log is opened (a file of exactly this
  // size is appended to). The log is never cut while a run writes it.
  static constexpr long long kMaxOpenSize = 10 * 1024 * 1024;

 private:
  Logger() = default;
  const char* PidPrefix();

  std::mutex lock_;
  FILE* file_ = nullptr;
  std::atomic<int> minLevel_{1};
  std::once_flag pidOnce_;
  char pidPrefix_[24] = {};
};

// The log's location: <local application data>\Temp\DozirizAvirazir\<fileName>, creating the two
// folders; the bare file name (relative to the working directory) when that folder is unknown.
// The same folder holds the last-session records.
std::string BuildLogPath(const char* fileName);

void OpenLog(const char* fileName);
void CloseLog();

#if defined(__MINGW32__)
// The Windows build uses mingw's C99 printf family (__USE_MINGW_ANSI_STDIO), so formats are
// checked as GNU ones: %zu and %llu mean what they mean on Linux.
#define MIRVANE_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define MIRVANE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MIRVANE_PRINTF(fmt, args)
#endif

void LogInfo(const char* format, ...) MIRVANE_PRINTF(1, 2);
void LogWarn(const char* format, ...) MIRVANE_PRINTF(1, 2);
void LogError(const char* format, ...) MIRVANE_PRINTF(1, 2);
