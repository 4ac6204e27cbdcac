// The capture chain as a host sees it in the built program's log and exit code: where
// Windows.Graphics.Capture comes in the order of capture methods on each Windows build, what
// happens when it is missing or fails, and the failures that end the chain.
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

// Desktop Duplication fails on every output.
const char* const kNoDuplication =
    R"({"call": "IDXGIOutput5::DuplicateOutput1"}, {"call": "IDXGIOutput1::DuplicateOutput"})";

// A 160 x 120 emulator window on a 165 Hz monitor of Windows 10 build `build`, driven by `gpus`.
// Without a timeline of its own the emulator quits 0.2 s into the run.
std::string Scene(int build, const std::string& faults, const std::string& timeline = "",
                  const std::string& gpus = R"([{"description": "dGPU", "monitors": [0]}])") {
  return R"({
    "userName": "Tester",
    "os": {"build": )" +
         std::to_string(build) + R"(},
    "monitors": [{"rect": [0, 0, 1280, 720], "refreshHz": 165}],
    "gpus": )" +
         gpus + R"(,
    "processes": [{"pid": 77, "imagePath": "C:\\Emu\\emu.exe"}],
    "windows": [{"hwnd": "0x2A00", "pid": 77, "title": "Emu", "rect": [200, 100, 360, 220],
                 "content": {"kind": "procedural", "fps": 30}}],
    "faults": [)" +
         faults + "]" + (timeline.empty() ? "" : R"(, "timeline": [)" + timeline + "]") + "}";
}

struct ChainCase {
  const char* name;
  std::string scene;
  int code;
  std::vector<std::string> lines;   // in this order, with others between them
  std::vector<std::string> absent;  // texts no line contains
  const char* once = nullptr;       // a line written exactly once
};

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}

void RunChain(const ChainCase& c) {
  ProgramRunner runner(MIRVANEFG_EXE);
  ProgramRun run;
  run.sceneJson = c.scene;
  run.args = {"--target", "emu.exe", "--mult", "2", "--prec", "32"};
  const ProgramResult r = runner.Run(run);
  EXPECT_EQ(c.code, r.exitCode) << c.name << "\n" << r.log << r.err;
  const auto log = LogMessages(r.log);
  auto at = log.begin();
  for (const std::string& line : c.lines) {
    const auto found = std::find(at, log.end(), line);
    EXPECT_NE(log.end(), found) << c.name << ": " << line << "\n" << r.log;
    if (found != log.end()) at = found + 1;
  }
  for (const std::string& text : c.absent) {
    EXPECT_EQ(std::string::npos, r.log.find(text)) << c.name << ": " << text;
  }
  if (c.once) {
    EXPECT_EQ(1u, Count(log, c.once)) << c.name << ": " << c.once;
  }
}

const char* const kSingleFailed = "[WARN]  DXGI DD (single device) failed on primary adapter, trying WGC...";
const char* const kLastResort = "[WARN]  Capture: DXGI dual-device also failed, falling back to WGC as last resort...";
const char* const kLastResortFailed = "[WARN]  WGC init also failed (last resort exhausted)";
const char* const kAllFailed =
    "[ERROR] All capture methods failed (DXGI single-device, WGC, DXGI dual-device all exhausted)";
const char* const kUnsupported = "[WARN]  WGC not supported (need Windows 10 1903+)";

TEST(CaptureChainTest, WithoutWindowsGraphicsCaptureTheChainEndsWithCode10) {
  const ChainCase cases[] = {
      {"1809", Scene(17763, kNoDuplication), 10,
       {kSingleFailed, "[INFO]  OS version: 10.0.17763", kLastResort, kUnsupported, kLastResortFailed, kAllFailed},
       {"Capture method"}, kUnsupported},
      {"type absent", Scene(19045, std::string(kNoDuplication) + R"(, {"call": "ApiInformation::IsTypePresent"})"),
       10, {kSingleFailed, kLastResort, kUnsupported, kLastResortFailed, kAllFailed}, {"Capture method"},
       kUnsupported},
  };
  for (const ChainCase& c : cases) RunChain(c);
}

// The duplication of the capture GPU works, but the textures that carry its frames to the other
// GPU cannot be made: the session ends there, without trying anything else.
TEST(CaptureChainTest, DualDeviceBridgeFailureEndsWithCode15) {
  const std::string laptop =
      R"([{"description": "iGPU", "dedicatedVideoMemory": 134217728, "monitors": [0]},
          {"description": "dGPU", "dedicatedVideoMemory": 6442450944, "preferredForPerformance": true}])";
  RunChain({"bridge",
            Scene(19045, R"({"call": "ID3D11Device::CreateTexture2D", "result": "0x8007000E", "times": 1})", "",
                  laptop),
            15,
            {"[INFO]  Capture: DXGI DD (iGPU) 160x120", "[ERROR] CreateTexture2D staging (iGPU): 0x8007000E"},
            {"WGC", "Capture method"}});
}

// Neither a window nor a monitor capture item can be made.
const std::string kNoWgc = std::string(kNoDuplication) +
                           R"(, {"call": "IGraphicsCaptureItemInterop::CreateForWindow", "result": "0x80070005"},
                              {"call": "IGraphicsCaptureItemInterop::CreateForMonitor", "result": "0x80070005"})";
const char* const kWgcFailed = "[ERROR] WGC: Both CreateForWindow and CreateForMonitor failed";

TEST(CaptureChainTest, WindowsGraphicsCaptureComesSecondFromBuild22631AndLastBefore) {
  const ChainCase cases[] = {
      {"19045, last resort", Scene(19045, kNoDuplication), 0,
       {kSingleFailed, "[INFO]  OS version: 10.0.19045", kLastResort,
        "[INFO]  WGC: Capture initialized 160x120 (source=window)", "[INFO]  Capture: WGC 160x120",
        "[INFO]  Capture method: WGC", "[INFO]  Overlay source-monitor clip: OFF", "[INFO]  Entering main loop...",
        "[WARN]  Target window gone, exiting."},
       {"WGC init failed"}, "[INFO]  Capture: WGC 160x120"},
      {"19045, last resort fails", Scene(19045, kNoWgc), 10,
       {kSingleFailed, kLastResort, kWgcFailed, kLastResortFailed, kAllFailed}, {"WGC init failed"}, kWgcFailed},
      {"22631, second", Scene(22631, kNoDuplication), 0,
       {kSingleFailed, "[INFO]  OS version: 10.0.22631", "[INFO]  Capture: WGC 160x120",
        "[INFO]  Capture method: WGC", "[INFO]  Entering main loop..."},
       {"dual-device", "DXGI DD fallback exhausted"}, "[INFO]  Capture: WGC 160x120"},
      {"22631, second fails", Scene(22631, kNoWgc), 10,
       {kSingleFailed, kWgcFailed, "[WARN]  WGC init failed, trying DXGI dual-device...",
        "[WARN]  DXGI DD fallback exhausted: 1 adapters total, tried=0, skipped(primary=1, software=0, no-output=0)",
        kAllFailed},
       {"last resort"}, kWgcFailed},
  };
  for (const ChainCase& c : cases) RunChain(c);
}

// A whole session on Windows.Graphics.Capture: frames flow for as long as the emulator runs.
TEST(CaptureChainTest, SessionOnWindowsGraphicsCaptureRunsUntilTheTargetCloses) {
  ProgramRunner runner(MIRVANEFG_EXE);
  ProgramRun run;
  run.sceneJson = Scene(22631, kNoDuplication, R"({"at": 1.3, "kind": "closeWindow", "hwnd": "0x2A00"})");
  run.args = {"--target", "emu.exe", "--mult", "2", "--prec", "32"};
  const ProgramResult r = runner.Run(run);
  ASSERT_EQ(0, r.exitCode) << r.log << r.err;
  const auto log = LogMessages(r.log);
  const auto fps = std::find_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.find("Session fps:") != std::string::npos; });
  ASSERT_NE(log.end(), fps) << r.log;
  // A second of a 30 fps game at x2.
  EXPECT_NE(std::string::npos, fps->find("hz=165 sec=1 ")) << *fps;
  EXPECT_EQ(std::string::npos, fps->find("src_sum=0.0 ")) << *fps;
  const auto loop = std::find(log.begin(), log.end(), "[INFO]  Entering main loop...");
  EXPECT_TRUE(std::none_of(loop, log.end(), [](const std::string& l) { return l.rfind("[ERROR]", 0) == 0; })) << r.log;
}

}  // namespace
