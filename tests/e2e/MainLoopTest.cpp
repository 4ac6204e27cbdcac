// How a running session ends, as a host sees it from outside the built program: each way out of
// the main loop is a normal end, with exit code 0 and the shutdown in the log.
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

// The emulator closes after 5 s unless the session ends before.
std::string Scene(const std::string& timeline, const std::string& faults = "") {
  return testing_support::EmulatorSceneJson(R"("faults": [)" + faults + R"(], "timeline": [)" + timeline +
                                            R"({"at": 5, "kind": "closeWindow", "hwnd": "0x2A00"}])");
}

TEST(MainLoopTest, EachWayOutOfTheLoopIsANormalEnd) {
  struct Case {
    const char* end;
    std::string scene;
    std::vector<std::string> lines;  // in this order, after "Entering main loop..."
    std::vector<std::string> absent;
  };
  const std::string accessLost = R"(, "fromSeconds": 0.3})";
  const Case cases[] = {
      {"the target closes", Scene(R"({"at": 0.3, "kind": "closeWindow", "hwnd": "0x2A00"},)"),
       {"[WARN]  Target window gone, exiting."}, {}},
      // WM_CLOSE: the default handling destroys the overlay.
      {"the host closes the overlay", Scene(R"({"at": 0.3, "kind": "postToOverlay", "message": 16},)"), {},
       {"Target window gone"}},
      {"a quit message", Scene(R"({"at": 0.3, "kind": "postToOverlay", "message": 18},)"), {}, {"Target window gone"}},
      // From 0.3 s on the duplication is lost and cannot be made again.
      {"the duplication is lost for good",
       Scene("", R"({"call": "IDXGIOutputDuplication::AcquireNextFrame", "result": "0x887A0026")" + accessLost + "," +
                     R"({"call": "IDXGIOutput5::DuplicateOutput1")" + accessLost + "," +
                     R"({"call": "IDXGIOutput1::DuplicateOutput")" + accessLost),
       {"[WARN]  Duplication rebuild triggered (ACCESS_LOST), attempting fast reinit with backoff",
        "[WARN]  Reinit attempt 1/3 failed (waited 0ms before, reason=ACCESS_LOST)",
        "[WARN]  Reinit attempt 2/3 failed (waited 200ms before, reason=ACCESS_LOST)",
        "[WARN]  Reinit attempt 3/3 failed (waited 800ms before, reason=ACCESS_LOST)",
        "[ERROR] Duplication unrecoverable after 3 attempts (~1000ms total, reason=ACCESS_LOST) \u2014 exiting FG "
        "process to fall back to native presentation"},
       {"Target window gone"}},
  };
  ProgramRunner runner(MIRVANEFG_EXE);
  for (const auto& c : cases) {
    const ProgramResult r = runner.Run(EmulatorSession(c.scene));
    EXPECT_EQ(r.exitCode, 0) << c.end << "\n" << r.log;
    std::vector<std::string> expected = {"[INFO]  Entering main loop..."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    for (const char* line : {"[INFO]  Shutting down...", "[INFO]  [StatsIpc] Server stopped", "[INFO]  MirvaneFG exited cleanly"}) {
      expected.push_back(line);
    }
    const auto log = LogMessages(r.log);
    auto at = log.begin();
    for (const auto& line : expected) {
      const auto found = std::find(at, log.end(), line);
      EXPECT_NE(found, log.end()) << c.end << ": " << line << "\n" << r.log;
      if (found != log.end()) at = found + 1;
    }
    for (const auto& text : c.absent) EXPECT_EQ(r.log.find(text), std::string::npos) << c.end << ": " << text;
  }
}

}  // namespace
