// The program as a host starts it: identification, options, menus, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/support/ProgramRun.h"

using testing_support::LogMessages;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ProgramRunner;

namespace {

// One window of a process "emu.exe" at handle 0x2A00 (10752), one monitor.
std::string OneWindowScene(const std::string& extra = "") {
  // The raw string stops inside the top-level object, and `extra + "}"` closes it. So `extra` has
  // to start with a comma, as in `, "systemDpi": 144`.
  return R"({
    "userName": "Tester",
    "processes": [{"pid": 77, "imagePath": "C:\\Emu\\emu.exe"}],
    "windows": [{"hwnd": "0x2A00", "pid": 77, "title": "Emu", "rect": [0, 0, 800, 600]}])" +
         extra + "}";
}

// Each line is matched whole, not as a substring, so a message has to carry its "[INFO]  " or
// "[ERROR] " prefix with the exact padding.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets a fresh fixture, and every Run call builds its own ProgramRun from three parts:
// the scene, the arguments and the console input.
class StartupTest : public ::testing::Test {
 protected:
  // By default the program reads no console input and sees the one-window scene. Tests that must
  // avoid a menu pass enough options that none is shown.
  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& scene = OneWindowScene()) {
    ProgramRun run;
    run.sceneJson = scene;
    run.args = args;
    run.input = input;
    return runner_.Run(run);
  }

  // MIRVANEFG_EXE names the program under test. One runner serves every Run call in a test.
  ProgramRunner runner_{MIRVANEFG_EXE};
};

// Checks the exact order of the start-up lines. Indices 0 to 12 plus the final "exited cleanly"
// line need at least 14 messages, which is why the ASSERT_GE uses 14.
TEST_F(StartupTest, WritesIdentificationLinesThenTheSessionAndExitsCleanly) {
  const ProgramResult r = Run({"--target", "emu.exe", "--mult", "2", "--prec", "32"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto log = LogMessages(r.log);
  ASSERT_GE(log.size(), 14u) << r.log;
  EXPECT_EQ(log[0], "[INFO]  MirvaneFG starting...");
  EXPECT_EQ(log[1], "[INFO]  Version: " MIRVANEFG_VERSION);
  // Matches the compiler's date and time layout: a three-letter month, a day padded with a space
  // to two characters, a four-digit year, then hh:mm:ss.
  EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(\[INFO\]  Build: [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)")))
      << log[2];
  // The default scene sets no systemDpi, so 96 and a scale of 1.00 are expected here.
  EXPECT_EQ(log[3], "[INFO]  DPI: process=PerMonitorV2 (best-effort), system_dpi=96 (scale=1.00)");
  // No crash-reporting agent is installed beside this program.
  EXPECT_EQ(log[4], "[WARN]  Wendle initialization failed, crash reporting disabled");
  EXPECT_EQ(log[5], "[INFO]  [GpuInfo][local] os_version=10.0.19045");
  EXPECT_EQ(log[6], "[INFO]  [GpuInfo][local] gpu_count=1");
  EXPECT_EQ(log[7], "[INFO]  [GpuInfo][local] gpu_list=Simulated GPU [NVIDIA] (10DE:2484, VRAM=8192MB)");
  EXPECT_EQ(log[8], "[INFO]  [GpuInfo] Enumerated 1 adapters (local-only, not uploaded)");
  EXPECT_EQ(log[9], "[INFO]  Target process: emu.exe");
  EXPECT_EQ(log[10], "[INFO]  Auto-selected: \"Emu\" (process: emu.exe, 1 candidates)");
  EXPECT_EQ(log[11], "[INFO]  Frame Generation: ON (x2)");
  EXPECT_EQ(log[12], "[INFO]  Interpolation Method: FG");
  EXPECT_EQ(log.back(), "[INFO]  MirvaneFG exited cleanly");
  // Standard output carries the same lines, in the same order, with Unix line ends.
  EXPECT_EQ(LogMessages(r.out), LogMessages(r.log));
  // This raw search is the only check in the test that can tell the file's line ends apart from
  // standard output's.
  EXPECT_NE(r.log.find("exited cleanly\r\n"), std::string::npos) << "the file is written in text mode";
}

// The scale is system_dpi / 96, for example 144 / 96 = 1.50 and 120 / 96 = 1.25. When
// GetDpiForSystem is missing, the line reports 96 even though the scene asks for 144.
TEST_F(StartupTest, DpiLineReportsTheSystemDpiOr96WithoutTheFunction) {
  struct Case {
    std::string sceneExtra;
    std::string expected;
  };
  const Case cases[] = {
      {R"(, "systemDpi": 144)", "system_dpi=144 (scale=1.50)"},
      {R"(, "systemDpi": 120)", "system_dpi=120 (scale=1.25)"},
      {R"(, "systemDpi": 144, "os": {"missingExports": ["user32.dll!GetDpiForSystem"]})", "system_dpi=96 (scale=1.00)"},
      // Without the per-monitor function the process falls back to SetProcessDPIAware, still aware.
      {R"(, "systemDpi": 144, "os": {"missingExports": ["user32.dll!SetProcessDpiAwarenessContext"]})",
       "system_dpi=144 (scale=1.50)"},
  };
  for (const auto& c : cases) {
    // "--mult 1" is OFF, and OFF never asks for precision, so these runs need no "--prec" to stay
    // free of menus.
    const ProgramResult r = Run({"--target", "emu.exe", "--mult", "1"}, "", OneWindowScene(c.sceneExtra));
    EXPECT_TRUE(Contains(LogMessages(r.log), "[INFO]  DPI: process=PerMonitorV2 (best-effort), " + c.expected))
        << c.sceneExtra << "\n" << r.log;
  }
}

// 0 maps to AUTO, 1 to OFF and 2 to 6 to ON with that factor. Larger values, including one past
// the int range, give x2 without a menu. A trailing non-digit like "4x" is dropped.
TEST_F(StartupTest, MultiplierOptionMapsToTheMode) {
  struct Case {
    std::vector<std::string> args;
    std::string modeLine;
    bool interpolation;
  };
  const Case cases[] = {
      {{"--mult", "0"}, "Frame Generation: AUTO (base x2)", true},
      {{"--mult", "1"}, "Frame Generation: OFF (x1)", false},
      {{"--mult", "2"}, "Frame Generation: ON (x2)", true},
      {{"--mult", "3"}, "Frame Generation: ON (x3)", true},
      {{"-m", "4"}, "Frame Generation: ON (x4)", true},
      {{"--mult", "5"}, "Frame Generation: ON (x5)", true},
      {{"--mult", "6"}, "Frame Generation: ON (x6)", true},
      {{"--mult", "7"}, "Frame Generation: ON (x2)", true},
      {{"--mult", "9"}, "Frame Generation: ON (x2)", true},
      {{"--mult", "99999999999"}, "Frame Generation: ON (x2)", true},
      {{"--mult", "abc"}, "Frame Generation: AUTO (base x2)", true},  // atoi reads no digits: 0
      {{"--mult", "4x"}, "Frame Generation: ON (x4)", true},
      {{"--mult", "3", "--mult", "5"}, "Frame Generation: ON (x5)", true},  // the later one wins
      {{"--bogus", "--mult", "3"}, "Frame Generation: ON (x3)", true},      // unknown: skipped alone
  };
  for (const auto& c : cases) {
    // "--prec 32" is fixed here so only the multiplier option decides the outcome. The case's
    // arguments come after it, so a repeated "--mult" inside a case is the last one seen.
    std::vector<std::string> args = {"--target", "emu.exe", "--prec", "32"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = Run(args);
    const auto log = LogMessages(r.log);
    EXPECT_EQ(r.exitCode, 0) << c.modeLine;
    EXPECT_TRUE(Contains(log, "[INFO]  " + c.modeLine)) << c.modeLine << "\n" << r.log;
    // Only OFF drops the "Interpolation Method: FG" line.
    EXPECT_EQ(Contains(log, "[INFO]  Interpolation Method: FG"), c.interpolation) << c.modeLine;
    EXPECT_EQ(r.out.find("Frame Generation Multiplier"), std::string::npos) << "no menu expected";
  }
}

// A menu appears when its option is missing, misspelled, has no value or is out of range. The
// input answers those menus in order: the multiplier first, then the precision.
TEST_F(StartupTest, MenusAppearOnlyForMissingOrOutOfRangeOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool multiplierMenu;
    bool precisionMenu;
    std::string modeLine;
  };
  // "-1" brings the menu back, while 7 and above give x2 without one, as the previous test shows.
  // "--prec 2" and "-p 64" also bring back the precision menu, whereas 16 and 32 do not.
  const Case cases[] = {
      {{}, "3\n2\n", true, true, "Frame Generation: ON (x3)"},
      {{"--mult", "-1"}, "0\n1\n", true, true, "Frame Generation: AUTO (base x2)"},
      {{"--MULT", "3"}, "5\n1\n", true, true, "Frame Generation: ON (x5)"},  // names are case-sensitive
      {{"--mult"}, "4\n1\n", true, true, "Frame Generation: ON (x4)"},      // no value: skipped
      {{}, "-5\n1\n", true, true, "Frame Generation: ON (x2)"},
      {{}, "x\n", true, true, "Frame Generation: ON (x2)"},  // a letter: x2, then precision asked
      {{}, "", true, true, "Frame Generation: ON (x2)"},     // nothing to read at all
      {{}, "1\n", true, false, "Frame Generation: OFF (x1)"},  // OFF never asks for precision
      {{"--prec", "2"}, "6\n2\n", true, true, "Frame Generation: ON (x6)"},
      {{"--mult", "2", "--prec", "16"}, "", false, false, "Frame Generation: ON (x2)"},
      {{"--mult", "2", "-p", "64"}, "1\n", false, true, "Frame Generation: ON (x2)"},
  };
  // The menu is matched verbatim, from its leading blank line to the prompt. The prompt has no
  // newline, because the answer is typed on that same line.
  const std::string multiplierMenu =
      "\n  ============================================\n"
      "  Frame Generation Multiplier\n"
      "  ============================================\n"
      "  [0] AUTO - Adaptive (auto-select based on FPS & refresh rate)\n"
      "  [1] OFF  - Passthrough (no interpolation)\n"
      "  [2] x2   - Double frame rate\n"
      "  [3] x3   - Triple frame rate\n"
      "  [4] x4   - Quadruple frame rate\n"
      "  [5] x5   - 5x frame rate\n"
      "  [6] x6   - 6x frame rate\n"
      "\n  Enter choice (0-6): ";
  const std::string precisionMenu =
      "\n  ============================================\n"
      "  Shader Precision\n"
      "  ============================================\n"
      "  [1] Quality     - FP32 (higher accuracy, more VRAM bandwidth)\n"
      "  [2] Performance - FP16 (faster, lower precision)\n"
      "\n  Enter choice (1-2): ";
  for (const auto& c : cases) {
    // "--target" is always given, so the window list never takes the input meant for the menus.
    std::vector<std::string> args = {"--target", "emu.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = Run(args, c.input);
    EXPECT_EQ(r.exitCode, 0) << c.modeLine;
    // Each case asserts both ways: the menu must appear when expected and must be absent
    // otherwise.
    EXPECT_EQ(r.out.find(multiplierMenu) != std::string::npos, c.multiplierMenu) << c.input << r.out;
    EXPECT_EQ(r.out.find(precisionMenu) != std::string::npos, c.precisionMenu) << c.input << r.out;
    EXPECT_TRUE(Contains(LogMessages(r.log), "[INFO]  " + c.modeLine)) << c.input << "\n" << r.log;
  }
}

// The decimal handle is logged in lowercase hex, so 10752 appears as 0x2a00 and 12345 as 0x3039.
TEST_F(StartupTest, HwndOptionSelectsTheWindowOrFailsWithoutAMenu) {
  // 0x2A00 is 10752.
  ProgramResult r = Run({"--hwnd", "10752", "--mult", "2", "--prec", "32"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(LogMessages(r.log), "[INFO]  Direct HWND: 0x2a00")) << r.log;

  // The "1\n" would pick the first listed window if a list were offered. Exit code 1 and the
  // missing "Available windows" together show that no list was offered.
  r = Run({"--hwnd", "12345", "--mult", "2", "--prec", "32"}, "1\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(LogMessages(r.log).back(), "[ERROR] Invalid HWND: 0x3039") << r.log;
  EXPECT_EQ(r.out.find("Available windows"), std::string::npos) << "no list is offered";

  // A value too large for a handle saturates; it names no window either.
  r = Run({"--hwnd", "99999999999999999999999", "--mult", "2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(LogMessages(r.log).back(), "[ERROR] Invalid HWND: 0x7fffffffffffffff") << r.log;
}

// A trailing "--hwnd" with no value is dropped. Window selection then falls back to "--target"
// when it is present, and to the console list when it is not.
TEST_F(StartupTest, HwndAsLastArgumentIsIgnored) {
  ProgramResult r = Run({"--target", "emu.exe", "--mult", "2", "--prec", "32", "--hwnd"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(LogMessages(r.log), "[INFO]  Target process: emu.exe")) << r.log;

  // Without a target the console list is offered instead.
  r = Run({"--mult", "2", "--prec", "32", "--hwnd"}, "1\n");
  EXPECT_EQ(r.exitCode, 0);
  // In the list, the index is padded to two characters, the title is in quotes, and two spaces
  // come before the image name.
  EXPECT_NE(r.out.find("  [ 1] \"Emu\"  (emu.exe)\n"), std::string::npos) << r.out;
}

TEST_F(StartupTest, NoWindowSelectedEndsWithExitCode1) {
  const std::string emptyDesktop = R"({"userName": "Tester"})";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string scene;
  };
  // The failing cases are: 0 cancels; 2 is past a one-entry list; "q" is no number; empty input
  // has no answer; the desktop is empty; "emu" lacks ".exe"; and "other.exe" has no process.
  const Case cases[] = {
      {{}, "0\n", OneWindowScene()},
      {{}, "2\n", OneWindowScene()},
      {{}, "q\n", OneWindowScene()},
      {{}, "", OneWindowScene()},
      {{}, "1\n", emptyDesktop},
      {{"--target", "emu"}, "", OneWindowScene()},
      {{"--target", "other.exe"}, "", OneWindowScene()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The options are appended after the case's own arguments so no multiplier or precision menu
    // competes for the input.
    args.insert(args.end(), {"--mult", "2", "--prec", "32"});
    const ProgramResult r = Run(args, c.input, c.scene);
    EXPECT_EQ(r.exitCode, 1) << c.input;
    const auto log = LogMessages(r.log);
    EXPECT_EQ(log.back(), "[ERROR] No window selected") << r.log;
    // Once the window choice fails, the mode line is never logged.
    EXPECT_FALSE(Contains(log, "[INFO]  Frame Generation: ON (x2)")) << "nothing after the window choice";
  }
  // With no windows at all, the program prints a notice in place of the list.
  const ProgramResult empty = Run({"--mult", "2"}, "", emptyDesktop);
  EXPECT_NE(empty.out.find("  No windows found!\n"), std::string::npos) << empty.out;
}

TEST_F(StartupTest, SessionFailureBecomesTheExitCode) {
  // The only GPU drives no monitor: the session cannot start (code 11).
  const ProgramResult r = Run({"--target", "emu.exe", "--mult", "2", "--prec", "32"}, "",
                              OneWindowScene(R"(, "gpus": [{"description": "Headless", "monitors": []}])"));
  EXPECT_EQ(r.exitCode, 11);
  const auto log = LogMessages(r.log);
  ASSERT_GE(log.size(), 2u);
  // The monitor error comes just before the summary line that repeats the exit code.
  EXPECT_EQ(log[log.size() - 2], "[ERROR] Target monitor not found on any DXGI adapter!");
  EXPECT_EQ(log.back(), "[ERROR] Init failed (exit=11). See MirvaneFG.log");
}

TEST_F(StartupTest, SessionCoversTheTargetWithAnOverlayKeptOutOfCapture) {
  struct Case {
    std::string faults;
    int exitCode;
    std::vector<std::string> lines;  // in this order, at the end of the session's set-up
  };
  // One failure of SetWindowDisplayAffinity falls back to WDA_MONITOR, which succeeds. Without
  // "times" every call fails, yet the session still exits with 0. A failed CreateWindowExA ends
  // with code 12 and its last-error value in the log.
  const Case cases[] = {
      {"", 0, {"[INFO]  Overlay: 0x* at (0,0) 800x600", "[INFO]  WDA_EXCLUDEFROMCAPTURE OK"}},
      {R"({"call": "SetWindowDisplayAffinity", "times": 1})", 0,
       {"[INFO]  Overlay: 0x* at (0,0) 800x600", "[WARN]  WDA_EXCLUDEFROMCAPTURE failed (err=5), trying WDA_MONITOR",
        "[INFO]  WDA_MONITOR: OK"}},
      {R"({"call": "SetWindowDisplayAffinity"})", 0,
       {"[WARN]  WDA_EXCLUDEFROMCAPTURE failed (err=5), trying WDA_MONITOR", "[INFO]  WDA_MONITOR: FAILED"}},
      {R"({"call": "CreateWindowExA", "lastError": 8})", 12,
       {"[ERROR] CreateWindowEx: 8", "[ERROR] CreateOverlayWindow failed", "[ERROR] Init failed (exit=12). See MirvaneFG.log"}},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Run({"--target", "emu.exe", "--mult", "2", "--prec", "32"}, "",
                                OneWindowScene(c.faults.empty() ? "" : R"(, "faults": [)" + c.faults + "]"));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.faults;
    const auto log = LogMessages(r.log);
    // The lines appear in order, each matched as a pattern where "*" stands for the handle.
    size_t at = 0;
    for (const auto& line : c.lines) {
      // The first replace puts a backslash before each regex metacharacter except "*". The second
      // turns each "*" into lowercase hex digits, so "Overlay: 0x*" matches "Overlay: 0x1f40".
      const std::regex pattern(std::regex_replace(std::regex_replace(line, std::regex(R"([\[\]().|+?^$\\])"), R"(\$&)"),
                                                  std::regex(R"(\*)"), "[0-9a-f]+"));
      while (at < log.size() && !std::regex_match(log[at], pattern)) ++at;
      EXPECT_LT(at, log.size()) << line << "\n" << r.log;
    }
  }
}

// The cases are a rect with three numbers, a misspelled key, a vendorId that is no integer, and
// truncated JSON. Each must end with exit code 2 and a message naming scene.json.
TEST_F(StartupTest, MalformedSceneFileStopsWithItsNameAndProblem) {
  struct Case {
    std::string scene;
    std::string problem;
  };
  const Case cases[] = {
      {R"({"windows": [{"rect": [0, 0, 10]}]})", "windows[0].rect: expected [left, top, right, bottom]"},
      {R"({"windows": [{"titel": "typo"}]})", "windows[0].titel: unknown key"},
      {R"({"gpus": [{"vendorId": "0xZZ"}]})", "gpus[0].vendorId: expected an integer, got \"0xZZ\""},
      {R"({"monitors": [)", "not valid JSON"},
  };
  for (const auto& c : cases) {
    // No arguments are needed, because the scene is rejected before any option or menu comes into
    // play.
    const ProgramResult r = Run({}, "", c.scene);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("scene.json: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    // An empty log shows the scene was checked before the log file was ever written.
    EXPECT_TRUE(r.log.empty()) << "the program never started";
  }
}

}  // namespace
