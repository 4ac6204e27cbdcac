// Our stand-in for the Wendle crash-reporting agent, built as "client_extension_v2.dll" for the
// tests and the demo. It does what the program relies on and nothing more: init checks what it is
// given, creates the database directory and starts a record there, "agent-record.txt", with every
// init argument, the options and the key/value pairs it receives, one "<what> <name>=<value>" line
// each, so that a test or a person can see what the program handed over. It reports no crashes.
//
// Like any DLL it calls the Windows API of the process that loaded it; under winsim the program
// exports winsim's functions for it.
#include <string>
#include <vector>

#include "app/WideText.h"
#include "diag/WendleAgent.h"
#include "platform/platform.h"

namespace {

// Init's answers other than 0.
enum InitError : int {
  kBadHandlerPath = 1,  // empty, or no such file
  kBadDatabase = 2,     // empty, cannot be created, or the record cannot be written there
  kBadIdentity = 3,     // application id or key missing
  kBadPipeName = 4,     // not a \\.\pipe\ name
};
// What the operations the program never calls, and calls before init, answer.
constexpr int kNotAvailable = -1;

std::string Text(const wchar_t* text) { return text ? WideToUtf8(text) : std::string(); }
std::string Text(const char* text) { return text ? text : ""; }
bool Empty(const wchar_t* text) { return !text || !*text; }
bool Empty(const char* text) { return !text || !*text; }

class StandInWendleAgent final : public WendleAgent {
 public:
  int Reserved01() override { return kNotAvailable; }
  int InitWendleManager2(const wchar_t* handlerPath, const wchar_t* databaseDir, const wchar_t* metricsDir,
                         const char* appId, const char* appKey, const wchar_t* appVersion,
                         const wchar_t* productName, const wchar_t* companyName, const wchar_t* processName,
                         const char* appVersionUtf8, int32_t uploadEnabled, int32_t handlerTimeoutMs,
                         int32_t uploadThrottled, int32_t minidumpEnabled, int32_t handlerRestart,
                         int32_t fullMemoryDump, int32_t verboseLog, const void* reserved,
                         const wchar_t* pipeName) override {
    if (Empty(handlerPath)) return kBadHandlerPath;
    const DWORD handler = GetFileAttributesW(handlerPath);
    if (handler == INVALID_FILE_ATTRIBUTES || (handler & FILE_ATTRIBUTE_DIRECTORY)) return kBadHandlerPath;
    if (Empty(appId) || Empty(appKey)) return kBadIdentity;
    if (Empty(pipeName) || std::wstring(pipeName).rfind(L"\\\\.\\pipe\\", 0) != 0) return kBadPipeName;
    if (Empty(databaseDir)) return kBadDatabase;
    CreateDirectoryW(databaseDir, nullptr);
    const DWORD database = GetFileAttributesW(databaseDir);
    if (database == INVALID_FILE_ATTRIBUTES || !(database & FILE_ATTRIBUTE_DIRECTORY)) return kBadDatabase;

    recordPath_ = std::wstring(databaseDir) + L"\\agent-record.txt";
    const bool recorded = Record({
        "init handlerPath=" + Text(handlerPath),
        "init databaseDir=" + Text(databaseDir),
        "init metricsDir=" + Text(metricsDir),
        "init appId=" + Text(appId),
        "init appKey=" + Text(appKey),
        "init appVersion=" + Text(appVersion),
        "init productName=" + Text(productName),
        "init companyName=" + Text(companyName),
        "init processName=" + Text(processName),
        "init appVersionUtf8=" + Text(appVersionUtf8),
        "init uploadEnabled=" + std::to_string(uploadEnabled),
        "init handlerTimeoutMs=" + std::to_string(handlerTimeoutMs),
        "init uploadThrottled=" + std::to_string(uploadThrottled),
        "init minidumpEnabled=" + std::to_string(minidumpEnabled),
        "init handlerRestart=" + std::to_string(handlerRestart),
        "init fullMemoryDump=" + std::to_string(fullMemoryDump),
        "init verboseLog=" + std::to_string(verboseLog),
        std::string("init reserved=") + (reserved ? "set" : "null"),
        "init pipeName=" + Text(pipeName),
    });
    if (!recorded) {
      recordPath_.clear();
      return kBadDatabase;
    }
    return 0;
  }
  int Reserved03() override { return kNotAvailable; }
  int Reserved04() override { return kNotAvailable; }
  int Reserved05() override { return kNotAvailable; }
  int Reserved06() override { return kNotAvailable; }
  int Reserved07() override { return kNotAvailable; }
  int Reserved08() override { return kNotAvailable; }
  int Reserved09() override { return kNotAvailable; }
  int Reserved10() override { return kNotAvailable; }
  int Reserved11() override { return kNotAvailable; }
  int Reserved12() override { return kNotAvailable; }
  int SetOption(int32_t option, int64_t value) override {
    return Record({"option " + std::to_string(option) + "=" + std::to_string(value)}) ? 0 : kNotAvailable;
  }
  int Reserved14() override { return kNotAvailable; }
  int Reserved15() override { return kNotAvailable; }
  int Reserved16() override { return kNotAvailable; }
  int Reserved17() override { return kNotAvailable; }
  int Reserved18() override { return kNotAvailable; }
  int SetKeyValue(const char* key, const char* value) override {
    if (Empty(key)) return kNotAvailable;
    return Record({"key " + Text(key) + "=" + Text(value)}) ? 0 : kNotAvailable;
  }

 private:
  // Appends the lines to the record; false before a successful init or when it cannot be written.
  bool Record(const std::vector<std::string>& lines) {
    if (recordPath_.empty()) return false;
    FILE* file = _wfopen(recordPath_.c_str(), L"a");
    if (!file) return false;
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    return std::fclose(file) == 0;
  }

  std::wstring recordPath_;  // empty until init succeeded
};

}  // namespace

extern "C" WendleAgent* CreateWendleAgent() {
  static StandInWendleAgent agent;
  return &agent;
}
