// What the display hardware does under a running session, as a host sees it from outside the built
// program: a monitor mode change costs the duplication, which is made again at once, and the session
// runs on to its normal end; a GPU that goes away ends the session, which still shuts down cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

using testing_support::LogMessages;
using testing_support::ProgramResult;
using testing_support::EmulatorSession;
using testing_support::ProgramRunner;

namespace {

// The emulator closes after 3 s unless the session ends before.
std::string Scene(const std::string& event) {
  return testing_support::EmulatorSceneJson(R"("timeline": [)" + event +
                                            R"(, {"at": 3, "kind": "closeWindow", "hwnd": "0x2A00"}])");
}

// The warnings and errors the session logs once its main loop runs, in order.
std::vector<std::string> ProblemsInTheLoop(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  auto line = std::find(log.begin(), log.end(), "[INFO]  Entering main loop...");
  for (; line != log.end(); ++line) {
    if (line->rfind("[WARN]", 0) == 0 || line->rfind("[ERROR]", 0) == 0) out.push_back(*line);
  }
  return out;
}

TEST(SessionEventsTest, SessionOutlivesAModeChangeAndEndsOnDeviceLoss) {
  struct Case {
    const char* what;
    std::string scene;
    std::vector<std::string> problems;  // every warning and error after the main loop starts
    const char* info;                   // a line that must be there too, or null
  };
  const Case cases[] = {
      {"a mode change",
       Scene(R"({"at": 0.5, "kind": "changeMonitorMode", "monitor": 0, "width": 1024, "height": 768, "refreshHz": 75})"),
       {"[WARN]  Duplication rebuild triggered (ACCESS_LOST), attempting fast reinit with backoff",
        "[WARN]  Target window gone, exiting."},
       "[INFO]  Duplication recovered on attempt 1/3 (waited 0ms, reason=ACCESS_LOST)"},
      // Reported once: the presenter presents no more on the dead device.
      {"the GPU going away", Scene(R"({"at": 0.5, "kind": "removeDevice", "gpu": 0})"),
       {"[ERROR] Device lost: 0x887A0005"}, nullptr},
  };
  ProgramRunner runner(MIRVANEFG_EXE);
  for (const auto& c : cases) {
    const ProgramResult r = runner.Run(EmulatorSession(c.scene));
    const auto log = LogMessages(r.log);
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.log;
    EXPECT_EQ(c.problems, ProblemsInTheLoop(log)) << c.what;
    if (c.info) {
      EXPECT_NE(std::find(log.begin(), log.end(), c.info), log.end()) << c.what << ": " << c.info;
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "[INFO]  Shutting down..."), log.end()) << c.what;
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ("[INFO]  MirvaneFG exited cleanly", log.back()) << c.what;
  }
}

}  // namespace
