#pragma once

#include <string>

#include "platform/platform.h"

class WendleAgent;

// Holds the Wendle crash-reporting agent: its library, installed by the host in the parent
// directory of the program's directory together with "crashpad_handler.exe", and the agent object
// that library made. Every diagnostic goes to the debugger output. Main thread only.
class CrashReporter {
 public:
  CrashReporter() = default;
  ~CrashReporter() { Shutdown(); }
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // Loads the agent and initialises it. True at once when an agent is already running. Empty
  // versions default to the program's file version. False, with one debugger line saying why,
  // when the agent's files are missing, its library makes no agent or its init fails; a later call
  // tries again.
  bool Start(const std::wstring& appVersionW, const std::string& appVersionUtf8);

  // Attaches a UTF-8 key/value pair to crash reports; does nothing without an agent.
  void SetKeyValue(const std::string& key, const std::string& value);

  // Forgets the agent and unloads its library.
  void Shutdown();

 private:
  // The agent made by the library at `libraryPath` (loaded once, kept until Shutdown); null when
  // the library cannot be loaded, lacks the factory or the factory makes nothing.
  WendleAgent* CreateAgent(const std::wstring& libraryPath);

  HMODULE module_ = nullptr;
  WendleAgent* agent_ = nullptr;  // lives in module_'s library, which owns it
};

// The process-wide reporter, started once at start-up and kept until the process ends, so that a
// crash at any time, even while static objects are destroyed, still finds it.
bool StartCrashReporting(const std::wstring& appVersionW, const std::string& appVersionUtf8);
void SetCrashKeyValue(const std::string& key, const std::string& value);
