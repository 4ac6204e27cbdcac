// Monitors, display modes and window frames as the product queries them.
#include <gtest/gtest.h>

#include "tests/support/TestWorld.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/windows.h"

namespace {

// The second monitor is the primary one and is named DISPLAY7; the first gets DISPLAY1, as the
// test below shows. The second is 3360 - 1920 = 1440 wide and 2560 tall, and window 0x300 lies on
// neither monitor.
winsim::Scene TwoMonitors() {
  return winsim::ParseScene(R"({
    "monitors": [{"rect": [0, 0, 1920, 1080], "refreshHz": 144},
                 {"gdiName": "\\\\.\\DISPLAY7", "rect": [1920, 0, 3360, 2560], "refreshHz": 60, "rotation": 2,
                  "primary": true}],
    "windows": [{"hwnd": "0x100", "title": "Left", "rect": [100, 100, 900, 700], "invisibleBorder": 7},
                {"hwnd": "0x200", "title": "Straddling", "rect": [1800, 0, 2400, 500]},
                {"hwnd": "0x300", "title": "Nowhere", "rect": [-5000, -5000, -4000, -4000]}]})",
                            "two");
}

TEST(MonitorTest, WindowsMapToTheMonitorHoldingMostOfThem) {
  testing_support::TestWorld world(TwoMonitors());
  const HMONITOR left = MonitorFromWindow(reinterpret_cast<HWND>(0x100), MONITOR_DEFAULTTONEAREST);
  // The straddling window has 120 pixels on the left monitor and 480 on the second, so it maps to
  // the second.
  const HMONITOR straddling = MonitorFromWindow(reinterpret_cast<HWND>(0x200), MONITOR_DEFAULTTONEAREST);
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left, straddling);
  EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x300), MONITOR_DEFAULTTONULL), nullptr);
  // The left monitor, whose corner at 0,0 is nearer to the window at -5000,-5000, is the nearest;
  // the primary option returns the second monitor.
  EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x300), MONITOR_DEFAULTTONEAREST), left);
  EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x300), MONITOR_DEFAULTTOPRIMARY), straddling);
  // An unknown window gives nullptr even with MONITOR_DEFAULTTONEAREST.
  EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x999), MONITOR_DEFAULTTONEAREST), nullptr);

  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(straddling, &info));
  EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY7");
  EXPECT_EQ(info.rcMonitor.left, 1920);
  // The work area takes 40 pixels off the primary monitor's bottom.
  EXPECT_EQ(info.rcWork.bottom, 2560 - 40) << "the taskbar is on the primary monitor";
  EXPECT_EQ(info.dwFlags, DWORD(MONITORINFOF_PRIMARY));
  ASSERT_TRUE(GetMonitorInfoA(left, &info));
  EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY1");
  EXPECT_EQ(info.dwFlags, 0u);
  // A cbSize smaller than the structure is refused.
  info.cbSize = 12;
  EXPECT_FALSE(GetMonitorInfoA(left, &info));
}

TEST(MonitorTest, CurrentDisplayModeGivesSizeRefreshAndOrientation) {
  testing_support::TestWorld world(TwoMonitors());
  DEVMODEA mode{};
  mode.dmSize = 156;
  // The device name matches without regard to case.
  ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\display7", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_EQ(mode.dmPelsWidth, 1440u);
  EXPECT_EQ(mode.dmPelsHeight, 2560u);
  EXPECT_EQ(mode.dmDisplayOrientation, DWORD(DMDO_90));
  // dmSize is left as the caller set it.
  EXPECT_EQ(mode.dmSize, 156);
  ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmDisplayFrequency, 144u);
  EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY3", ENUM_CURRENT_SETTINGS, &mode));
}

TEST(MonitorTest, FrameBoundsLeaveOutInvisibleBorders) {
  testing_support::TestWorld world(TwoMonitors());
  const HWND hwnd = reinterpret_cast<HWND>(0x100);
  RECT window{}, frame{};
  ASSERT_TRUE(GetWindowRect(hwnd, &window));
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), S_OK);
  // The 7-pixel invisible border widens the window rectangle on the left, right and bottom but not
  // the top (100 - 7 = 93, 900 + 7 = 907, 700 + 7 = 707); the frame bounds are the scene's
  // rectangle.
  EXPECT_EQ((std::vector<LONG>{window.left, window.top, window.right, window.bottom}),
            (std::vector<LONG>{93, 100, 907, 707}));
  EXPECT_EQ((std::vector<LONG>{frame.left, frame.top, frame.right, frame.bottom}),
            (std::vector<LONG>{100, 100, 900, 700}));
  EXPECT_EQ(DwmGetWindowAttribute(reinterpret_cast<HWND>(0x999), DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame),
            E_HANDLE);
  // Starting at 7 shows the call writes 0 for a window that is not cloaked.
  DWORD cloaked = 7;
  EXPECT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, 0u);
}

}  // namespace
