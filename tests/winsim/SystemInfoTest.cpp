// What the capture diagnostics read of the system: the remote-session flag, sessions, per-monitor
// DPI and the program's module list, all from the scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

TEST(SystemInfoTest, SessionsComeFromTheScene) {
  winsim::Scene scene = testing_support::BasicScene();
  // The values 3 and 1 come back below: 3 as every process's session and 1 as the active console
  // session.
  scene.session = {true, 3, 1, true};
  scene.processes.push_back({4242, "C:\\Emu\\Emu.exe", false});
  TestWorld world(scene);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 1);
  EXPECT_EQ(GetSystemMetrics(0), 0) << "metrics that are not simulated read 0";
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1ul);
  // Both the program itself and the scene process added above report the scene's single session
  // number.
  for (DWORD pid : {GetCurrentProcessId(), DWORD(4242)}) {
    DWORD session = 0;
    EXPECT_TRUE(ProcessIdToSessionId(pid, &session)) << pid;
    EXPECT_EQ(session, 3ul) << pid;
  }
  // 77 is a sentinel: the failed lookup for pid 0 must leave the output untouched.
  DWORD session = 77;
  EXPECT_FALSE(ProcessIdToSessionId(0, &session));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(session, 77ul);
}

struct DpiCase {
  DPI_AWARENESS_CONTEXT awareness;  // null: the program never declared any
  UINT dpi;
};

TEST(SystemInfoTest, MonitorDpiFollowsTheProgramsAwareness) {
  const DpiCase cases[] = {
      {nullptr, 96},
      {DPI_AWARENESS_CONTEXT_UNAWARE, 96},
      {DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, 120},
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, 144},
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, 144},
  };
  // A fresh world for each case keeps the awareness set by one case out of the next. System DPI
  // 120 and monitor DPI 144 differ, so each awareness gives a distinct answer: unaware gets 96,
  // system-aware gets the system DPI, and both per-monitor kinds get the monitor's DPI.
  for (const DpiCase& c : cases) {
    winsim::Scene scene = testing_support::BasicScene();
    scene.systemDpi = 120;
    scene.monitors[0].dpi = 144;
    TestWorld world(scene);
    if (c.awareness) {
      ASSERT_TRUE(SetProcessDpiAwarenessContext(c.awareness));
    }
    // The one-pixel rectangle lies on the scene's first monitor. With MONITOR_DEFAULTTONULL a miss
    // would give a null monitor, and GetDpiForMonitor would reject it.
    const RECT point = {10, 10, 11, 11};
    UINT x = 0, y = 0;
    EXPECT_EQ(GetDpiForMonitor(MonitorFromRect(&point, MONITOR_DEFAULTTONULL), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
    EXPECT_EQ(x, c.dpi);
    EXPECT_EQ(y, c.dpi);
  }
  TestWorld world(testing_support::BasicScene());
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(reinterpret_cast<HMONITOR>(uintptr_t(0x1234)), MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
}

// The string is built with the length the call reports, so a truncated copy yields exactly the
// characters counted. size may be smaller than the buffer so that truncation can be tested.
std::string ModuleName(HMODULE module, DWORD size = MAX_PATH) {
  char name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameExA(GetCurrentProcess(), module, name, size);
  return std::string(name, length);
}

TEST(SystemInfoTest, TheModuleListIsTheProgramThenTheScenesModules) {
  winsim::Scene scene = testing_support::BasicScene();
  scene.modules = {"C:\\Windows\\System32\\d3d11.dll", "C:\\hooks\\graphics-hook64.dll"};
  TestWorld world(scene);
  HMODULE modules[8] = {};
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModulesEx(GetCurrentProcess(), modules, sizeof modules, &needed, LIST_MODULES_ALL));
  // One entry for the program plus the scene's two modules makes needed three handles' worth of
  // bytes.
  ASSERT_EQ(needed, 3 * sizeof(HMODULE));
  EXPECT_EQ(modules[0], GetModuleHandleW(nullptr));
  wchar_t own[MAX_PATH];
  const DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_EQ(ModuleName(modules[0]), std::string(own, own + ownLength));
  EXPECT_EQ(ModuleName(modules[1]), "C:\\Windows\\System32\\d3d11.dll");
  EXPECT_EQ(ModuleName(modules[2]), "C:\\hooks\\graphics-hook64.dll");
  // A long name is cut and terminated; the count is what was copied.
  EXPECT_EQ(ModuleName(modules[2], 9), "C:\\hooks");

  // A short buffer gets what fits, and `needed` tells the whole size.
  HMODULE one[1] = {};
  // A one-slot buffer still succeeds. needed still reports all three entries, so a caller can
  // resize and call again.
  ASSERT_TRUE(EnumProcessModulesEx(GetCurrentProcess(), one, sizeof one, &needed, LIST_MODULES_ALL));
  EXPECT_EQ(needed, 3 * sizeof(HMODULE));
  EXPECT_EQ(one[0], modules[0]);

  char name[MAX_PATH];
  // A handle that the module list never returned copies 0 characters and sets
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetModuleFileNameExA(GetCurrentProcess(), reinterpret_cast<HMODULE>(uintptr_t(0x4000)), name, MAX_PATH), 0ul);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // A process handle other than the current process's pseudo handle is refused with
  // ERROR_ACCESS_DENIED.
  HANDLE other = reinterpret_cast<HANDLE>(uintptr_t(0x44));
  EXPECT_FALSE(EnumProcessModulesEx(other, modules, sizeof modules, &needed, LIST_MODULES_ALL));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

}  // namespace
