// Runs the built program the way a host would: with a scene file, arguments and standard input,
// in a private simulated system drive. What it left behind is read back for the test.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestWorld.h"

namespace testing_support {

struct ProgramRun {
  // Empty: the built-in demo scene. A scene without a timeline gets one in which every other
  // program quits 0.2 s into the run, which ends a session aimed at one of them.
  std::string sceneJson;
  std::vector<std::string> args;
  std::string input;  // standard input; closed after it
  std::string userName = "Tester";  // whose folders the log and records are read from
  std::map<std::string, std::string> env;
};

struct ProgramResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string log;  // MirvaneFG.log, CR LF line ends as on Windows
  std::string debugOutput;
  std::filesystem::path root;  // the simulated system drive, for anything else to read
};

class ProgramRunner {
 public:
  // `exe` is the built program (the test binary gets it from the build).
  explicit ProgramRunner(std::filesystem::path exe) : exe_(std::move(exe)) {}
  ProgramResult Run(const ProgramRun& run);

 private:
  std::filesystem::path exe_;
  TempDir dir_;
  int runs_ = 0;
};

// A host's usual desktop as a scene file: the emulator "emu.exe" (pid 77) shows a 160x120 game at
// 30 fps in window 0x2A00 at (200,100) on a 1280x720 monitor of `refreshHz`, driven by one GPU of
// device id `deviceId`. `extra` adds members to the scene ("timeline", "faults", "os", ...),
// separated by commas.
std::string EmulatorSceneJson(const std::string& extra = "", int refreshHz = 165, const std::string& deviceId = "0x2504");

// A session aimed at the emulator of EmulatorSceneJson at x2 with the quality profile, on `sceneJson`.
ProgramRun EmulatorSession(const std::string& sceneJson);

// The log's lines without their "[timestamp] [pid=N] " prefix and line ends, e.g.
// "[INFO]  MirvaneFG starting...".
std::vector<std::string> LogMessages(const std::string& log);

}  // namespace testing_support
