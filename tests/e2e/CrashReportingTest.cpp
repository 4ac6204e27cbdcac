// The program installed as the host installs it, with the crash-reporting agent beside it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/ProgramRun.h"

using testing_support::LogMessages;
using testing_support::ProgramRun;
using testing_support::ProgramRunner;
using testing_support::ReadFileText;

namespace {

// Runs the host executable rather than the bare program, so the crash-reporting agent it starts
// writes its record into the scene's file tree. The GPU's driverVersion holds four 16-bit fields,
// 0x001F, 0x000F, 0x000D and 0x1234, which the record must show as 31.15.13.4660.
TEST(CrashReportingTest, InstalledProgramStartsTheAgentAndHandsItTheGpu) {
  ProgramRunner runner(MIRVANEFG_HOST_EXE);
  ProgramRun run;
  run.sceneJson = R"({"userName": "Tester",
      "processes": [{"pid": 77, "imagePath": "C:\\Emu\\emu.exe"}],
      "windows": [{"pid": 77, "title": "Emu", "rect": [0, 0, 800, 600]}],
      "gpus": [{"description": "dGPU", "deviceId": "0x2504", "monitors": [0], "driverVersion": "0x001F000F000D1234"}]})";
  run.args = {"--target", "emu.exe", "--mult", "2", "--prec", "32"};
  const auto r = runner.Run(run);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto log = LogMessages(r.log);
  ASSERT_GE(log.size(), 5u);
  // Pins the agent's success line to the fifth log message, index 4, so it must come at that place
  // and not merely appear somewhere.
  EXPECT_EQ(log[4], "[INFO]  Wendle initialized successfully");

  // The record sits under the scene user's local application data, which is why the scene sets
  // userName to Tester.
  const auto record = testing_support::SplitLines(
      ReadFileText(r.root / "Users" / "Tester" / "AppData" / "Local" / "MirvaneFG" / "Crashes" / "agent-record.txt"));
  // Each expected line must match a whole record line exactly, in any order. The version line is
  // joined to the build's version string at compile time.
  for (const std::string line : {"init appVersion=" MIRVANEFG_VERSION, "option 1=10485760",
                                 "key active_gpu=dGPU [NVIDIA] (10DE:2504, VRAM=8192MB)", "key gpu_driver=31.15.13.4660"}) {
    EXPECT_NE(std::find(record.begin(), record.end(), line), record.end()) << line;
  }
}

}  // namespace
