// Capture diagnostics: the result names, the blocker table's order, and each report and block as
// the log shows it, read from simulated desktops.
#include "capture/CapDiag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

using testing_support::LogCapture;
using testing_support::TestWorld;
using Lines = std::vector<std::string>;

namespace {

// lookUp is one of the two name tables, so one value can be checked against each.
struct NameCase {
  const char* (*lookUp)(HRESULT);
  uint32_t hr;
  const char* name;
};

// The same value is named differently by each table; values a table does not know give "unknown".
TEST(CapDiagNamesTest, ResultsAreNamedByTheirTable) {
  const NameCase cases[] = {
      {DxgiErrorName, 0x887A0026, "DXGI_ERROR_ACCESS_LOST"},
      {DxgiErrorName, 0x887A0027, "DXGI_ERROR_WAIT_TIMEOUT"},
      {DxgiErrorName, 0x887A0022, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE (DD already in use by another process)"},
      {DxgiErrorName, 0x887A002B, "DXGI_ERROR_ACCESS_DENIED (protected/exclusive)"},
      {DxgiErrorName, 0x887A0003, "unknown"},
      {DxgiErrorName, 0x80070057, "E_INVALIDARG"},
      {DxgiErrorName, 0x80004001, "unknown"},
      {DxgiErrorName, 0, "unknown"},
      {WgcErrorName, 0x80070057,
       "E_INVALIDARG (cross-IL/session target | child HWND | system class | cloaked | WDA_EXCLUDEFROMCAPTURE | hook)"},
      {WgcErrorName, 0x8000FFFF, "E_UNEXPECTED"},
      {WgcErrorName, 0x80004001, "E_NOTIMPL"},
      {WgcErrorName, 0x887A0026, "unknown"},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(c.lookUp(HRESULT(c.hr)), c.name) << std::hex << c.hr;
}

struct BlockerCase {
  const char* fileName;  // already lower-cased, as the scan hands it over
  const char* keyword;   // null: no row matches
};

// Rows are searched in order and the first keyword contained in the name wins, so "qaxbrowser"
// precedes "qax", "easyanticheat" precedes "anticheat", and "obs64" and "graphics-hook" precede
// "obs-".
TEST(CapDiagNamesTest, TheFirstMatchingBlockerRowNamesTheModule) {
  const BlockerCase cases[] = {
      {"obs64.dll", "obs64"},
      {"graphics-hook64.dll", "graphics-hook"},
      {"avgrsx64.dll", "avg"},
      {"qaxbrowser_hook.dll", "qaxbrowser"},
      {"qaxsafe.dll", "qax"},
      {"easyanticheat_x64.dll", "easyanticheat"},
      {"someanticheat.dll", "anticheat"},
      {"obs-vulkan64.dll", "obs-"},
      {"kernel32.dll", nullptr},
      {"OBS64.dll", nullptr},  // the scan lower-cases first; the table holds lower-case keywords only
  };
  for (const BlockerCase& c : cases) {
    const CapDiag::CaptureBlocker* row = CapDiag::FindCaptureBlocker(c.fileName);
    // A null keyword means no row should match.
    if (!c.keyword) {
      EXPECT_EQ(row, nullptr) << c.fileName;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.fileName;
    EXPECT_STREQ(row->keyword, c.keyword) << c.fileName;
  }
}

constexpr uint64_t kTarget = 0x10010;

HWND Target() { return reinterpret_cast<HWND>(uintptr_t(kTarget)); }

// One 1080p monitor and the emulator's window on it, in a process of its own.
winsim::Scene DiagScene() {
  winsim::Scene scene = testing_support::BasicScene();
  scene.processes.push_back({4242, "C:\\Program Files\\Emu\\HD-Player.exe", false});
  winsim::SceneWindow window;
  window.hwnd = kTarget;
  window.pid = 4242;
  window.className = "EmuRender";
  window.title = "Emulator";
  window.rect = {100, 100, 740, 580};
  // The 7-pixel border widens the window rect left, right and bottom but not top: 640x480 at
  // (100,100) reports as 654x487 at (93,100).
  window.invisibleBorder = 7;
  scene.windows.push_back(window);
  return scene;
}

// The baseline report of the unchanged target; each window case edits or inserts lines by index.
Lines TargetWindowLines() {
  return {
      "[INFO]  [CapDiag] target HWND=0x0000000000010010 pid=4242 exe=HD-Player.exe",
      "[INFO]  [CapDiag]   exe path: C:\\Program Files\\Emu\\HD-Player.exe",
      "[INFO]  [CapDiag]   class=\"EmuRender\" title=\"Emulator\"",
      "[INFO]  [CapDiag]   DisplayAffinity=0x00000000 (WDA_NONE)",
      "[INFO]  [CapDiag]   visible=1 minimized=0 cloaked=0 (reason=0x0)",
      "[INFO]  [CapDiag]   style=0x10CF0000 exstyle=0x00000000",
      "[INFO]  [CapDiag]   rect=(93,100 654x487) dwm_frame=(100,100 640x480)",
  };
}

// The world is built before the capture and both end at return, so only messages written by report
// are collected.
Lines LogOf(const winsim::Scene& scene, const std::function<void()>& report) {
  TestWorld world(scene);
  LogCapture log;
  report();
  return log.Messages();
}

// Adds a scene fault with the given call and last error, other fields left at their defaults.
void AddFault(winsim::Scene& scene, const char* call, uint32_t lastError = 0) {
  winsim::SceneFault fault;
  fault.call = call;
  fault.lastError = lastError;
  scene.faults.push_back(fault);
}

struct WindowCase {
  const char* name;
  std::function<void(winsim::Scene&)> change;
  std::function<void(Lines&)> expect;
};

TEST(CapDiagWindowReportTest, ReportsWhatBlocksCaptureOfTheTarget) {
  const WindowCase cases[] = {
      {"plain", [](winsim::Scene&) {}, [](Lines&) {}},
      {"excluded from capture", [](winsim::Scene& s) { s.windows[0].displayAffinity = 0x11; },
       [](Lines& l) {
         // Any non-zero affinity is marked as the target blocking capture itself.
         l[3] = "[INFO]  [CapDiag]   DisplayAffinity=0x00000011 (WDA_EXCLUDEFROMCAPTURE)  <<-- target itself blocks capture!";
       }},
      {"monitor only", [](winsim::Scene& s) { s.windows[0].displayAffinity = 1; },
       [](Lines& l) {
         l[3] = "[INFO]  [CapDiag]   DisplayAffinity=0x00000001 (WDA_MONITOR)  <<-- target itself blocks capture!";
       }},
      {"other affinity", [](winsim::Scene& s) { s.windows[0].displayAffinity = 0x5; },
       [](Lines& l) {
         l[3] = "[INFO]  [CapDiag]   DisplayAffinity=0x00000005 (WDA_OTHER)  <<-- target itself blocks capture!";
       }},
      {"cloaked and minimised",
       [](winsim::Scene& s) {
         s.windows[0].cloaked = true;
         s.windows[0].minimized = true;
       },
       [](Lines& l) {
         l[4] = "[INFO]  [CapDiag]   visible=1 minimized=1 cloaked=1 (reason=0x1)";
         // Minimising adds 0x20000000, the WS_MINIMIZE bit, to the style.
         l[5] = "[INFO]  [CapDiag]   style=0x30CF0000 exstyle=0x00000000";
       }},
      {"protected process", [](winsim::Scene& s) { s.processes[0].accessDenied = true; },
       [](Lines& l) {
         l[0] = "[INFO]  [CapDiag] target HWND=0x0000000000010010 pid=4242 exe=<unknown>";
         l[1] = "[INFO]  [CapDiag]   exe path: <query failed>";
         // The OpenProcess warning lands between the affinity line and the visibility line.
         l.insert(l.begin() + 4, "[WARN]  [CapDiag]   OpenProcess(PID=4242) FAILED err=5 (target likely runs at higher "
                                 "integrity / protected)");
       }},
      {"no DWM answer", [](winsim::Scene& s) { AddFault(s, "DwmGetWindowAttribute"); },
       [](Lines& l) { l[6] = "[INFO]  [CapDiag]   rect=(93,100 654x487) dwm_frame=FAIL (0,0 0x0)"; }},
  };
  for (const WindowCase& c : cases) {
    winsim::Scene scene = DiagScene();
    c.change(scene);
    Lines expected = TargetWindowLines();
    c.expect(expected);
    // Each case starts from a fresh DiagScene, so changes do not accumulate.
    EXPECT_EQ(LogOf(scene, [] { CapDiag::LogWindowReport(Target()); }), expected) << c.name;
  }
}

TEST(CapDiagWindowReportTest, AMissingWindowStopsTheReport) {
  // A null handle gives one line, and a handle that is not a window gives one warning; the report
  // ends there.
  EXPECT_EQ(LogOf(DiagScene(), [] { CapDiag::LogWindowReport(nullptr); }),
            Lines{"[INFO]  [CapDiag] target HWND is NULL"});
  EXPECT_EQ(LogOf(DiagScene(), [] { CapDiag::LogWindowReport(reinterpret_cast<HWND>(uintptr_t(0xBEEF0))); }),
            Lines{"[WARN]  [CapDiag] target HWND=0x00000000000beef0 is no longer a valid window"});
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(CapDiagWindowReportTest, ToolWindowsAreMarked) {
  TestWorld world(DiagScene());
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.lpszClassName = "DiagTool";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  // WS_EX_TOOLWINDOW is 0x80 and WS_POPUP is 0x80000000, the values the expected style line shows.
  HWND tool = CreateWindowExA(WS_EX_TOOLWINDOW, "DiagTool", "tool", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(tool, nullptr);
  LogCapture log;
  CapDiag::LogWindowReport(tool);
  const Lines messages = log.Messages();
  // The messages are copied before the window is destroyed, so the report is taken of a live
  // window.
  DestroyWindow(tool);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "[INFO]  [CapDiag]   style=0x80000000 exstyle=0x00000080 [TOOLWINDOW]"),
            messages.end());
}

TEST(CapDiagMonitorReportTest, ReportsTheMonitorAndItsMode) {
  winsim::Scene scene = DiagScene();
  winsim::SceneMonitor second;
  second.gdiName = "\\\\.\\DISPLAY2";
  // Rects print as left,top then width x height: (1920,-200) to (4480,1240) is 2560x1440.
  second.rect = {1920, -200, 4480, 1240};
  second.refreshHz = 144;
  scene.monitors.push_back(second);
  struct MonitorCase {
    RECT point;
    Lines expected;
  };
  const MonitorCase cases[] = {
      {{10, 10, 11, 11},
       {"[INFO]  [CapDiag] monitor device=\\\\.\\DISPLAY1 [PRIMARY] rect=(0,0 1920x1080)",
        "[INFO]  [CapDiag]   mode=1920x1080 @ 60Hz, 32 bpp"}},
      {{2000, 10, 2001, 11},
       {"[INFO]  [CapDiag] monitor device=\\\\.\\DISPLAY2 rect=(1920,-200 2560x1440)",
        "[INFO]  [CapDiag]   mode=2560x1440 @ 144Hz, 32 bpp"}},
  };
  for (const MonitorCase& c : cases) {
    Lines log = LogOf(scene, [&] { CapDiag::LogMonitorReport(MonitorFromRect(&c.point, MONITOR_DEFAULTTONULL)); });
    // The DPI line follows when shcore offers GetDpiForMonitor (its own test below).
    if (log.size() == 3) log.pop_back();
    EXPECT_EQ(log, c.expected);
  }
}

TEST(CapDiagMonitorReportTest, AMissingMonitorStopsTheReport) {
  EXPECT_EQ(LogOf(DiagScene(), [] { CapDiag::LogMonitorReport(nullptr); }),
            Lines{"[INFO]  [CapDiag] monitor handle is NULL"});
  winsim::Scene scene = DiagScene();
  AddFault(scene, "GetMonitorInfoA", 1461);
  // A failing GetMonitorInfoA stops the report after its warning.
  EXPECT_EQ(LogOf(scene, [] { CapDiag::LogMonitorReport(MonitorFromWindow(Target(), MONITOR_DEFAULTTONEAREST)); }),
            Lines{"[WARN]  [CapDiag] GetMonitorInfoA failed err=1461"});
  // Without the current mode the report goes on without its line.
  scene = DiagScene();
  AddFault(scene, "EnumDisplaySettingsA", 87);
  Lines log = LogOf(scene, [] { CapDiag::LogMonitorReport(MonitorFromWindow(Target(), MONITOR_DEFAULTTONEAREST)); });
  // Removes the DPI line when present, leaving just the device line.
  if (log.size() == 2) log.pop_back();
  EXPECT_EQ(log, Lines{"[INFO]  [CapDiag] monitor device=\\\\.\\DISPLAY1 [PRIMARY] rect=(0,0 1920x1080)"});
}

// Used to skip, rather than fail, tests whose optional system export the simulated system lacks.
bool SystemExports(const wchar_t* module, const char* function) {
  HMODULE handle = LoadLibraryW(module);
  const bool found = handle && GetProcAddress(handle, function);
  if (handle) FreeLibrary(handle);
  return found;
}

TEST(CapDiagMonitorReportTest, GivesTheEffectiveDpiOfAPerMonitorAwareProgram) {
  winsim::Scene scene = DiagScene();
  scene.monitors[0].dpi = 144;
  TestWorld world(scene);
  if (!SystemExports(L"Shcore.dll", "GetDpiForMonitor")) GTEST_SKIP() << "winsim's shcore.dll lacks GetDpiForMonitor";
  // Per-monitor awareness is set so the monitor's own DPI of 144 is reported, which is 1.50 times
  // 96.
  ASSERT_TRUE(SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  LogCapture log;
  CapDiag::LogMonitorReport(MonitorFromWindow(Target(), MONITOR_DEFAULTTONEAREST));
  const Lines messages = log.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], "[INFO]  [CapDiag]   dpi=144/144 (scale=1.50)");
}

struct SessionCase {
  const char* name;
  std::function<void(winsim::Scene&)> change;
  Lines expected;
};

// The missing kernel32 export removes the console-session line; a failing DwmIsCompositionEnabled
// removes the composition line.
TEST(CapDiagSessionReportTest, ReportsRemoteSessionAndComposition) {
  const SessionCase cases[] = {
      {"remote", [](winsim::Scene& s) { s.session.remote = true; },
       {"[INFO]  [CapDiag] session: remote=1 (SM_REMOTESESSION)", "[INFO]  [CapDiag] DWM composition enabled = 1"}},
      {"local", [](winsim::Scene&) {},
       {"[INFO]  [CapDiag] session: remote=0 (SM_REMOTESESSION)", "[INFO]  [CapDiag] DWM composition enabled = 1"}},
      {"no DWM answer", [](winsim::Scene& s) { AddFault(s, "DwmIsCompositionEnabled"); },
       {"[INFO]  [CapDiag] session: remote=0 (SM_REMOTESESSION)"}},
  };
  for (const SessionCase& c : cases) {
    winsim::Scene scene = DiagScene();
    c.change(scene);
    // The console-session line needs kernel32's export; without it the report leaves that line out.
    scene.os.missingExports.push_back("kernel32.dll!WTSGetActiveConsoleSessionId");
    EXPECT_EQ(LogOf(scene, [] { CapDiag::LogSessionReport(); }), c.expected) << c.name;
  }
}

TEST(CapDiagSessionReportTest, FlagsAProgramOutsideTheConsoleSession) {
  const std::pair<uint32_t, std::string> cases[] = {
      {1, "[INFO]  [CapDiag] session: active_console=1 my_session=1"},
      {2, "[INFO]  [CapDiag] session: active_console=1 my_session=2  <<-- mismatch (probably RDP / service session)"},
  };
  // The active console session is 1 in both cases; only a different own session is flagged.
  for (const auto& [session, line] : cases) {
    winsim::Scene scene = DiagScene();
    scene.session.id = session;
    TestWorld world(scene);
    if (!SystemExports(L"kernel32.dll", "WTSGetActiveConsoleSessionId")) {
      GTEST_SKIP() << "winsim's kernel32.dll lacks WTSGetActiveConsoleSessionId";
    }
    LogCapture log;
    CapDiag::LogSessionReport();
    const Lines messages = log.Messages();
    // Three lines, with the console-session line in second place.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], line);
  }
}

TEST(CapDiagModuleScanTest, NamesEveryKnownBlockerByItsFileName) {
  winsim::Scene scene = DiagScene();
  scene.modules = {
      "C:\\Program Files\\obs-studio\\bin\\64bit\\OBS64.dll",
      "C:\\Windows\\System32\\d3d11.dll",
      "C:/ProgramData/obs-studio-hook/graphics-hook64.dll",
      "C:\\Program Files\\AVG\\Antivirus\\avgrsx64.dll",
  };
  // Names are lower-cased before matching, so "OBS64.dll" is found; forward-slash paths split too,
  // d3d11.dll is passed over, and the summary counts three.
  const Lines expected = {
      "[WARN]  [CapDiag][SUSPICIOUS] loaded module \"C:\\Program Files\\obs-studio\\bin\\64bit\\OBS64.dll\" -> OBS "
      "process",
      "[WARN]  [CapDiag][SUSPICIOUS] loaded module \"C:/ProgramData/obs-studio-hook/graphics-hook64.dll\" -> OBS "
      "graphics-hook",
      "[WARN]  [CapDiag][SUSPICIOUS] loaded module \"C:\\Program Files\\AVG\\Antivirus\\avgrsx64.dll\" -> AV (AVG)",
      "[WARN]  [CapDiag] module scan: 3 suspicious module(s) loaded — user-mode hook is the most likely cause of "
      "dual-API failure",
  };
  EXPECT_EQ(LogOf(scene, [] { CapDiag::ScanCaptureBlockingModules(); }), expected);
}

TEST(CapDiagModuleScanTest, CountsTheModulesWhenNoneIsKnown) {
  winsim::Scene scene = DiagScene();
  scene.modules = {"C:\\Windows\\System32\\d3d11.dll", "C:\\Windows\\System32\\dxgi.dll"};
  // The count is one more than scene.modules lists.
  EXPECT_EQ(LogOf(scene, [] { CapDiag::ScanCaptureBlockingModules(); }),
            Lines{"[INFO]  [CapDiag] module scan: no known capture-blocking module in process (3 modules)"});
  // A module whose name cannot be read is skipped, not reported.
  scene.modules = {"C:\\hooks\\obs64.dll"};
  AddFault(scene, "GetModuleFileNameExA");
  // One name read fails, so the listed hook goes unreported though it is still counted.
  scene.faults.back().times = 1;
  scene.faults.back().skip = 1;
  EXPECT_EQ(LogOf(scene, [] { CapDiag::ScanCaptureBlockingModules(); }),
            Lines{"[INFO]  [CapDiag] module scan: no known capture-blocking module in process (2 modules)"});
  scene = DiagScene();
  AddFault(scene, "EnumProcessModulesEx");
  // When the module list cannot be read, the scan logs only its warning.
  EXPECT_EQ(LogOf(scene, [] { CapDiag::ScanCaptureBlockingModules(); }),
            Lines{"[WARN]  [CapDiag] EnumProcessModulesEx failed err=299"});
}

// Where each report of a block starts in its log.
size_t FirstIndexOf(const Lines& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // rfind from position 0 is a prefix test; lines.size() means not found.
    if (lines[i].rfind(prefix, 0) == 0) return i;
  }
  return lines.size();
}

struct BlockCase {
  const char* header;
  std::function<void()> write;
  std::vector<std::string> reportOrder;  // the first line of each report, in the block's order
};

TEST(CapDiagBlockTest, EachBlockWritesItsReportsInOrderBetweenHeaderAndEnd) {
  const std::string monitor = "[INFO]  [CapDiag] monitor device=";
  const std::string window = "[INFO]  [CapDiag] target HWND=0x0000000000010010";
  const std::string session = "[INFO]  [CapDiag] session: remote=";
  const std::string modules = "[INFO]  [CapDiag] module scan:";
  // Diagnostics for duplication put the monitor report first; both window-capture blocks put the
  // window report first.
  const BlockCase cases[] = {
      {"[INFO]  [CapDiag] === DXGI DD failure diagnostics for output 1 ===",
       [] {
         CapDiag::LogDuplicationFailureDiagnostics(1, MonitorFromWindow(Target(), MONITOR_DEFAULTTONEAREST), Target());
       },
       {monitor, window, session, modules}},
      {"[INFO]  [CapDiag] === WGC CreateForWindow failure diagnostics ===",
       [] { CapDiag::LogWgcFailureDiagnostics(Target()); }, {window, monitor, session, modules}},
      {"[INFO]  [CapDiag] === WGC CreateForWindow exception diagnostics ===",
       [] { CapDiag::LogWgcExceptionDiagnostics(Target()); }, {window, monitor, session, modules}},
  };
  for (const BlockCase& c : cases) {
    const Lines log = LogOf(DiagScene(), c.write);
    ASSERT_GE(log.size(), 2u) << c.header;
    EXPECT_EQ(log.front(), c.header);
    EXPECT_EQ(log.back(), "[INFO]  [CapDiag] === end ===");
    // Starting at 0 requires the first report to come after the header line.
    size_t previous = 0;
    for (const std::string& report : c.reportOrder) {
      const size_t at = FirstIndexOf(log, report);
      EXPECT_LT(at, log.size()) << c.header << ": no " << report;
      EXPECT_GT(at, previous) << c.header << ": " << report << " out of order";
      previous = at;
    }
  }
}

TEST(CapDiagBlockTest, AWgcBlockForAVanishedWindowStillEnds) {
  // For a vanished window the monitor lookup yields a null handle, and the block still reaches its
  // end line.
  const Lines expected = {
      "[INFO]  [CapDiag] === WGC CreateForWindow failure diagnostics ===",
      "[WARN]  [CapDiag] target HWND=0x00000000000beef0 is no longer a valid window",
      "[INFO]  [CapDiag] monitor handle is NULL",
  };
  const Lines log = LogOf(DiagScene(), [] { CapDiag::LogWgcFailureDiagnostics(reinterpret_cast<HWND>(uintptr_t(0xBEEF0))); });
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3), expected);
  EXPECT_EQ(log.back(), "[INFO]  [CapDiag] === end ===");
}

}  // namespace
