/*
 * Implements the process-wide logger. Instance builds one Logger on first use. Open and Close swap
 * its file under lock_. Write filters by level, stamps each line with local time, process id and
 * tag, and prints it to standard output and to the file when one is open. OpenLog, CloseLog and
 * the three variadic Log functions are what other code calls.
 */
#include "app/Logger.h"

#include <cerrno>
#include <cstring>

#include "app/SessionRecord.h"
#include "app/WideText.h"
#include "platform/platform.h"

namespace {

// Each tag is eight characters, so messages start in the same column whatever the level.
const char* LevelTag(Logger::Level level) {
  switch (level) {
    case Logger::Level::Info: return "[INFO]  ";
    case Logger::Level::Warn: return "[WARN]  ";
    case Logger::Level::Error: return "[ERROR] ";
  }
  return "";
}

// A level is written while minLevel is below its threshold: INFO below 2, WARN below 3, ERROR
// always.
int LevelThreshold(Logger::Level level) {
  switch (level) {
    case Logger::Level::Info: return 2;
    case Logger::Level::Warn: return 3;
    // No minLevel_ in use reaches this threshold. For example, minLevel_ 2 drops INFO (2 >= 2) but
    // keeps WARN (2 < 3).
    case Logger::Level::Error: return 1 << 30;
  }
  return 0;
}

// Writes to the debugger output without taking lock_, because Open calls it while holding that
// lock.
void DebugOutputf(const char* format, const char* path, int err) {
  char text[512];
  std::snprintf(text, sizeof text, format, path, err);
  OutputDebugStringA(text);
}

}  // namespace

Logger& Logger::Instance() {
  static Logger logger;
  return logger;
}

const char* Logger::PidPrefix() {
  std::call_once(pidOnce_, [this] {
    std::snprintf(pidPrefix_, sizeof pidPrefix_, "[pid=%lu] ", GetCurrentProcessId());
  });
  return pidPrefix_;
}

void Logger::Open(const std::string& path) {
  int openErrno = 0;
  {
    std::lock_guard guard(lock_);
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    if (!path.empty()) {
      // The file is reached through its wide name so that folders with any characters work.
      const std::wstring widePath = Utf8ToWide(path);
      struct _stat64 st {};
      // Only a file strictly above the limit is removed; a failed removal is reported and the old
      // file is appended to.
      if (_wstat64(widePath.c_str(), &st) == 0 && st.st_size > kMaxOpenSize &&
          _wremove(widePath.c_str()) != 0) {
        DebugOutputf("[Logger] Failed to remove oversized log file: %s (errno=%d)\n", path.c_str(), errno);
      }
      file_ = _wfopen(widePath.c_str(), L"a");
      if (!file_) {
        openErrno = errno;
        DebugOutputf("[Logger] Failed to open log file: %s (errno=%d)\n", path.c_str(), openErrno);
      }
    }
    // Every Open resets the filter to 0, which is below every threshold, so all levels are
    // written.
    minLevel_ = 0;
    // On failure, control leaves the block first, so the guard releases lock_ before LogWarn
    // reaches Write, which locks it again.
    if (file_) return;
  }
  LogWarn("Failed to open log file: %s (errno=%d). Logging to stdout only.", path.c_str(),
          path.empty() ? errno : openErrno);
}

void Logger::Close() {
  std::lock_guard guard(lock_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void Logger::Write(Level level, const char* format, va_list args) {
  if (minLevel_ >= LevelThreshold(level)) return;

  SYSTEMTIME now;
  GetLocalTime(&now);
  char timestamp[40];
  // The fields are in range already; the bounds only tell the compiler the text fits.
  std::snprintf(timestamp, sizeof timestamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", now.wYear % 10000,
                now.wMonth % 100, now.wDay % 100, now.wHour % 100, now.wMinute % 100, now.wSecond % 100,
                now.wMilliseconds % 1000);
  const char* pid = PidPrefix();
  const char* tag = LevelTag(level);

  std::lock_guard guard(lock_);
  // Each sink formats the message from its own copy of the arguments.
  va_list forStdout;
  va_copy(forStdout, args);
  std::printf("%s%s%s", timestamp, pid, tag);
  std::vprintf(format, forStdout);
  std::printf("\n");
  std::fflush(stdout);
  va_end(forStdout);
  if (file_) {
    va_list forFile;
    va_copy(forFile, args);
    std::fprintf(file_, "%s%s%s", timestamp, pid, tag);
    std::vfprintf(file_, format, forFile);
    std::fprintf(file_, "\n");
    std::fflush(file_);
    va_end(forFile);
  }
}

// Falls back to the bare file name when the folder is unknown or the joined path cannot be
// converted to UTF-8.
std::string BuildLogPath(const char* fileName) {
  const std::wstring dir = SessionRecordDir();
  if (dir.empty()) return fileName;
  const std::string utf8 = WideToUtf8(dir + L"\\" + Utf8ToWide(fileName));
  return utf8.empty() ? std::string(fileName) : utf8;
}

void OpenLog(const char* fileName) { Logger::Instance().Open(BuildLogPath(fileName)); }

void CloseLog() { Logger::Instance().Close(); }

// Each wrapper gathers its variable arguments into a va_list for Write and ends it after Write
// returns.
#define MIRVANE_LOG_FUNCTION(name, level)         \
  void name(const char* format, ...) {            \
    va_list args;                                 \
    va_start(args, format);                       \
    Logger::Instance().Write(level, format, args); \
    va_end(args);                                 \
  }

MIRVANE_LOG_FUNCTION(LogInfo, Logger::Level::Info)
MIRVANE_LOG_FUNCTION(LogWarn, Logger::Level::Warn)
MIRVANE_LOG_FUNCTION(LogError, Logger::Level::Error)
