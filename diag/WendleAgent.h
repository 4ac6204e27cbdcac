// The Wendle crash-reporting agent as its library, "client_extension_v2.dll", hands it out: the
// export `CreateWendleAgent` returns an object whose operations sit in a fixed order in its virtual
// table. The program calls three of them (slots 2, 13 and 19); the reserved ones only keep their
// places, so that those three land where the library has them.
//
// The layout must be the one a Windows compiler gives the library's own class, as with a COM
// interface: single inheritance, no data, no overloaded operations (MSVC groups overloads in the
// table) and no virtual destructor (MSVC gives it one slot, the Itanium ABI two). The object
// belongs to the library; the program never deletes it.
#pragma once

#include <cstdint>

class WendleAgent {
 public:
  virtual int Reserved01() = 0;
  // Starts crash reporting. Strings may be null; `reserved` is null. 0 on success, otherwise the
  // agent's error code, after which the program does not use the agent again.
  virtual int InitWendleManager2(const wchar_t* handlerPath, const wchar_t* databaseDir,
                                 const wchar_t* metricsDir, const char* appId, const char* appKey,
                                 const wchar_t* appVersion, const wchar_t* productName,
                                 const wchar_t* companyName, const wchar_t* processName,
                                 const char* appVersionUtf8, int32_t uploadEnabled,
                                 int32_t handlerTimeoutMs, int32_t uploadThrottled,
                                 int32_t minidumpEnabled, int32_t handlerRestart,
                                 int32_t fullMemoryDump, int32_t verboseLog, const void* reserved,
                                 const wchar_t* pipeName) = 0;
  virtual int Reserved03() = 0;
  virtual int Reserved04() = 0;
  virtual int Reserved05() = 0;
  virtual int Reserved06() = 0;
  virtual int Reserved07() = 0;
  virtual int Reserved08() = 0;
  virtual int Reserved09() = 0;
  virtual int Reserved10() = 0;
  virtual int Reserved11() = 0;
  virtual int Reserved12() = 0;
  // Sets one of the agent's numbered options after init. 0 on success.
  virtual int SetOption(int32_t option, int64_t value) = 0;
  virtual int Reserved14() = 0;
  virtual int Reserved15() = 0;
  virtual int Reserved16() = 0;
  virtual int Reserved17() = 0;
  virtual int Reserved18() = 0;
  // Attaches a UTF-8 key/value pair to every later crash report. 0 on success.
  virtual int SetKeyValue(const char* key, const char* value) = 0;

 protected:
  ~WendleAgent() = default;
};

// The library's one export, looked up by this name.
using CreateWendleAgentFn = WendleAgent* (*)();
inline constexpr char kCreateWendleAgentExport[] = "CreateWendleAgent";
