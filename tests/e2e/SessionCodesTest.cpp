// The session codes as a host sees them: the exit code of the built program and the log lines
// that say which step of the session's set-up failed, each step made to fail by a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

using testing_support::LogMessages;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ProgramRunner;

namespace {

// Windows 10 1809 has no Windows.Graphics.Capture: Desktop Duplication is the only capture method.
std::string Scene(const std::string& faults) {
  return testing_support::EmulatorSceneJson(R"("os": {"build": 17763}, "faults": [)" + faults + "]");
}

TEST(SessionCodesTest, EachFailingStepEndsTheProgramWithItsCodeAndLines) {
  struct Case {
    const char* step;
    std::string faults;
    int code;
    std::vector<std::string> lines;  // the last lines of the log, in order
  };
  const Case cases[] = {
      {"DXGI factory", R"({"call": "CreateDXGIFactory1"})", 11, {"[ERROR] CreateDXGIFactory1: 0x80004005"}},
      {"primary device", R"({"call": "D3D11CreateDevice", "result": "0x887A0004"})", 11,
       {"[ERROR] D3D11CreateDevice (primary): 0x887A0004"}},
      {"monitor information", R"({"call": "GetMonitorInfoA", "lastError": 1461})", 11,
       {"[ERROR] GetMonitorInfo failed: 1461"}},
      {"overlay window class", R"({"call": "RegisterClassExA", "lastError": 8})", 12,
       {"[ERROR] RegisterClassEx: 8", "[ERROR] CreateOverlayWindow failed"}},
      {"capture", R"({"call": "IDXGIOutput5::DuplicateOutput1"}, {"call": "IDXGIOutput1::DuplicateOutput"})", 10,
       {"[WARN]  DXGI DD (single device) failed on primary adapter, trying WGC...",
        "[WARN]  Capture: DXGI dual-device also failed, falling back to WGC as last resort...",
        "[WARN]  WGC not supported (need Windows 10 1903+)", "[WARN]  WGC init also failed (last resort exhausted)",
        "[ERROR] All capture methods failed (DXGI single-device, WGC, DXGI dual-device all exhausted)"}},
      {"presenter", R"({"call": "IDXGIFactory2::CreateSwapChainForHwnd"})", 13, {"[ERROR] Presenter init failed"}},
  };
  ProgramRunner runner(MIRVANEFG_EXE);
  for (const auto& c : cases) {
    ProgramRun run;
    run.sceneJson = Scene(c.faults);
    run.args = {"--target", "emu.exe", "--mult", "2", "--prec", "32"};
    const ProgramResult r = runner.Run(run);
    EXPECT_EQ(r.exitCode, c.code) << c.step << "\n" << r.log;
    std::vector<std::string> expected = c.lines;
    expected.push_back("[ERROR] Init failed (exit=" + std::to_string(c.code) + "). See MirvaneFG.log");
    const auto log = LogMessages(r.log);
    // Only lines of the failing step's own subsystem may come between the expected ones (the
    // capture diagnostics, the swap chain attempts); nothing of the later steps follows.
    size_t at = 0;
    for (const auto& line : expected) {
      const auto found = std::find(log.begin() + long(at), log.end(), line);
      EXPECT_NE(found, log.end()) << c.step << ": " << line << "\n" << r.log;
      if (found != log.end()) at = size_t(found - log.begin()) + 1;
    }
    EXPECT_EQ(at, log.size()) << c.step << ": the code's line is the last\n" << r.log;
    EXPECT_EQ(r.log.find("Entering main loop..."), std::string::npos) << c.step;
    EXPECT_EQ(r.log.find("[StatsIpc] Server started"), std::string::npos) << c.step;
  }
}

}  // namespace
