// Whole sessions of the built program: capture, presentation and the frame pipeline on a small
// emulator window, ended by the emulator closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestWorld.h"

using testing_support::LogMessages;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ProgramRunner;

namespace {

// The emulator closes `closeAt` seconds into the run.
std::string EmulatorScene(int refreshHz, const std::string& deviceId, double closeAt) {
  // std::to_string turns 1.3 into "1.300000", which is still a valid JSON number for the
  // timeline's close time.
  return testing_support::EmulatorSceneJson(
      R"("timeline": [{"at": )" + std::to_string(closeAt) + R"(, "kind": "closeWindow", "hwnd": "0x2A00"}])", refreshHz,
      deviceId);
}

// Matches a whole log message exactly; a line that only contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SessionTest : public ::testing::Test {
 protected:
  // Builds a fresh ProgramRun for every call, so scene and arguments never carry over from one
  // case to the next.
  ProgramResult Run(const std::string& scene, const std::vector<std::string>& args) {
    ProgramRun run;
    run.sceneJson = scene;
    run.args = args;
    return runner_.Run(run);
  }

  // Made once per test and reused across the loop's cases.
  ProgramRunner runner_{MIRVANEFG_EXE};
};

TEST_F(SessionTest, RunsUntilTheTargetClosesAndLeavesItsRecord) {
  // A close at 1.3 s leaves room for one whole second of session, which the fps line and the
  // record report as sec=1.
  const ProgramResult r = Run(EmulatorScene(165, "0x2504", 1.3), {"--target", "emu.exe", "--mult", "2", "--prec", "32"});
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  const auto log = LogMessages(r.log);
  for (const char* line : {"[INFO]  Capture: DXGI DD (single device) 160x120", "[INFO]  Capture method: DXGI DD (single device)",
                           "[INFO]  Presenter: 160x120", "[INFO]  Entering main loop...",
                           "[WARN]  Target window gone, exiting.", "[INFO]  Shutting down...",
                           "[INFO]  MirvaneFG exited cleanly"}) {
    EXPECT_TRUE(Has(log, line)) << line << "\n" << r.log;
  }
  // A second of x2 over a 30 fps game: about 30 source and 60 output frames a second.
  const auto fps = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("Session fps:") != l.npos; });
  ASSERT_NE(fps, log.end()) << r.log;
  // The trailing space keeps this from also matching sec=10 or more.
  EXPECT_NE(fps->find("hz=165 sec=1 "), std::string::npos) << *fps;
  // The host reads the run's record after the program has ended.
  std::vector<std::string> records;
  const auto folder = r.root / "Users" / "Tester" / "AppData" / "Local" / "Temp" / "DozirizAvirazir";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // rfind with position 0 tests only for the prefix, so any suffix after the name is accepted.
    if (entry.path().filename().string().rfind("MirvaneFG_last_session_", 0) == 0) {
      records.push_back(testing_support::ReadFileText(entry.path()));
    }
  }
  // Exactly one record file with that prefix must be left behind by the run.
  ASSERT_EQ(records.size(), 1u);
  // The record must begin with format version 2 and the same hz and sec as the fps log line.
  EXPECT_EQ(records[0].rfind(R"({"v":2,"hz":165,"sec":1,)", 0), 0u) << records[0];
}

TEST_F(SessionTest, MultiplierAndProfileRulesFollowTheMonitorAndGpu) {
  struct Case {
    int refreshHz;
    const char* deviceId;
    const char* mult;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The 144 Hz case with --mult 0 and the 240 Hz case with --mult 3 each log a fixed x2 with
  // different reason codes; the 0x1F95 device also gets the lightweight profile, and 60 Hz with
  // --mult 2 logs no fixed multiplier.
  const Case cases[] = {
      {144, "0x2504", "0",
       {"[INFO]  Multiplier fixed at x2 for this session (reason=4)", "[INFO]  Shader profile: standard"},
       {}},
      {240, "0x1F95", "3",
       {"[INFO]  Multiplier fixed at x2 for this session (reason=2)",
        "[INFO]  Low-end GPU detected: switching to a lighter shader profile", "[INFO]  Shader profile: lightweight"},
       {}},
      {60, "0x2504", "2", {"[INFO]  Shader profile: standard"}, {"Multiplier fixed"}},
  };
  for (const auto& c : cases) {
    // A close at 0.2 s is enough, since only start-up lines are checked.
    const ProgramResult r = Run(EmulatorScene(c.refreshHz, c.deviceId, 0.2), {"--target", "emu.exe", "--mult", c.mult, "--prec", "32"});
    EXPECT_EQ(r.exitCode, 0) << r.log;
    const auto log = LogMessages(r.log);
    for (const auto& line : c.present) EXPECT_TRUE(Has(log, line)) << c.refreshHz << " Hz: " << line << "\n" << r.log;
    // Absent texts are searched as substrings of the raw log, not as whole messages.
    for (const auto& text : c.absent) EXPECT_EQ(r.log.find(text), std::string::npos) << c.refreshHz << " Hz: " << text;
  }
}

}  // namespace
