// The overlay window over a target on a simulated desktop: how it is made and stacked, what a
// click on it reaches, its clip to the source monitor and the host's control messages.
#include "app/OverlayWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/AppGlobals.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

using testing_support::LogCapture;
using testing_support::TestWorld;

namespace {

// These handles match the "0x7000" and "0x7100" windows in the scene, so the tests can compare
// against them directly.
const HWND kTarget = reinterpret_cast<HWND>(0x7000);
const HWND kBrowser = reinterpret_cast<HWND>(0x7100);

// Two monitors side by side; a browser in front, the emulator (the target) behind it. `extra`
// adds keys to the scene (a timeline, faults).
winsim::Scene TwoMonitors(const std::string& extra = "") {
  // The raw string stops inside the outer object, so `extra` must begin with a comma; the closing
  // brace is appended after it. The browser is listed first and starts in front of the emulator.
  return winsim::ParseScene(R"({
    "userName": "Tester",
    "monitors": [{"rect": [0, 0, 1920, 1080]}, {"rect": [1920, 0, 3840, 1080]}],
    "processes": [{"pid": 60, "imagePath": "C:\\Emu\\HD-Player.exe"}, {"pid": 70, "imagePath": "C:\\browser.exe"}],
    "windows": [{"hwnd": "0x7100", "pid": 70, "title": "Browser", "rect": [0, 0, 1920, 1040]},
                {"hwnd": "0x7000", "pid": 60, "title": "Emu", "rect": [100, 100, 900, 700]}])" +
                                extra + "}",
                            "two-monitors");
}

winsim::Desktop& TheDesktop() { return winsim::World::Get().desktop(); }
int64_t Live(winsim::LiveKind kind) { return winsim::World::Get().live().Count(kind); }

// The main loop's pump: every queued message through the window procedures; false on WM_QUIT.
bool Pump() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Returns at once on WM_QUIT, so any messages queued after it stay in the queue.
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

// The window region's bounds, or nothing when the overlay has none.
std::optional<std::vector<LONG>> RegionBox(HWND hwnd) {
  RECT box{};
  // GetWindowRgnBox returns ERROR when the window has no region, which is reported here as an
  // empty optional.
  if (GetWindowRgnBox(hwnd, &box) == ERROR) return std::nullopt;
  return std::vector<LONG>{box.left, box.top, box.right, box.bottom};
}

void ResetGlobals() {
  // Each test starts from default globals with only the target preset, so flags such as
  // overlayPinned or running cannot carry over between tests.
  gApp = AppGlobals{};
  gApp.targetWindow = kTarget;
}

class OverlayWindowTest : public ::testing::Test {
 protected:
  // The defaulted `extra` lets the subclasses below add a timeline to the same scene.
  explicit OverlayWindowTest(const std::string& extra = "") : world_(TwoMonitors(extra)) { ResetGlobals(); }
  // The overlay over the target, as the session makes it.
  HWND Create() {
    // Origin 100,100 and size 800×600 give the rectangle 100,100,900,700, exactly the target
    // window's rectangle in the scene.
    EXPECT_TRUE(CreateOverlayWindow(GetModuleHandleW(nullptr), 100, 100, 800, 600));
    return gApp.overlayWindow;
  }
  TestWorld world_;
};

TEST_F(OverlayWindowTest, OverlayCoversTheTargetTopMostOwnedByItAndFullyOpaque) {
  ASSERT_EQ(GetForegroundWindow(), kBrowser);
  const HWND overlay = Create();
  ASSERT_NE(overlay, nullptr);

  char text[32] = {};
  GetClassNameA(overlay, text, sizeof text);
  EXPECT_STREQ(text, "MirvaneFG");
  GetWindowTextA(overlay, text, sizeof text);
  EXPECT_STREQ(text, "MirvaneFG");
  // The extended style is compared as one raw value, so any change to its flags shows up here.
  EXPECT_EQ(GetWindowLongPtrA(overlay, GWL_EXSTYLE), LONG_PTR(0x08080028));
  EXPECT_EQ(GetWindowLongPtrA(overlay, GWL_STYLE), LONG_PTR(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindowLongPtrA(overlay, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(kTarget));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(overlay, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{100, 100, 900, 700}));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(overlay, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(flags, DWORD(LWA_ALPHA));

  // The target came to the front with the overlay above it, and kept the keyboard.
  EXPECT_EQ(TheDesktop().ZOrder(), (std::vector<HWND>{overlay, kTarget, kBrowser}));
  EXPECT_EQ(GetForegroundWindow(), kTarget);
  EXPECT_EQ(TheDesktop().Focus(), kTarget);
  // Creation leaves exactly one live window.
  EXPECT_EQ(Live(winsim::LiveKind::Window), 1);
}

TEST_F(OverlayWindowTest, ClicksPassThroughToTheTargetWhichKeepsTheFocus) {
  const HWND overlay = Create();
  ASSERT_TRUE(IsWindowVisible(overlay));
  // The point 500,400 lies inside both the overlay and the target, yet the click lands on the
  // target.
  EXPECT_EQ(TheDesktop().Click(500, 400), kTarget);
  EXPECT_EQ(GetForegroundWindow(), kTarget);
  EXPECT_EQ(TheDesktop().Focus(), kTarget);

  // Over the browser, after the user switched to it, the click reaches the browser, never the
  // overlay.
  ASSERT_TRUE(SetForegroundWindow(kBrowser));
  EXPECT_EQ(TheDesktop().Click(500, 400), kBrowser);
  EXPECT_EQ(GetForegroundWindow(), kBrowser);
}

TEST(OverlayWindowCreationTest, FailuresAreLoggedWithTheErrorCode) {
  struct Case {
    const char* faults;
    // In that case the first creation succeeds and its window is destroyed, so only the class
    // registration fails on the second attempt.
    bool createTwice;  // a second overlay in the same process finds the class taken
    const char* line;
  };
  const Case cases[] = {
      {R"(, "faults": [{"call": "RegisterClassExA", "lastError": 8}])", false, "[ERROR] RegisterClassEx: 8"},
      {R"(, "faults": [{"call": "CreateWindowExA", "lastError": 1400}])", false, "[ERROR] CreateWindowEx: 1400"},
      {"", true, "[ERROR] RegisterClassEx: 1410"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TestWorld world(TwoMonitors(c.faults));
    ResetGlobals();
    if (c.createTwice) {
      ASSERT_TRUE(CreateOverlayWindow(GetModuleHandleW(nullptr), 100, 100, 800, 600));
      DestroyWindow(gApp.overlayWindow);
      gApp.overlayWindow = nullptr;
    }
    LogCapture log;
    EXPECT_FALSE(CreateOverlayWindow(GetModuleHandleW(nullptr), 100, 100, 800, 600));
    // Each failure produces exactly one log line holding the call name and the last-error value.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.line});
    EXPECT_EQ(gApp.overlayWindow, nullptr);
    // A failed creation leaves no window behind.
    EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
    if (!c.createTwice) {
      // The class-taken case is skipped here because its first, successful creation already
      // brought the target forward.
      EXPECT_EQ(GetForegroundWindow(), kBrowser) << "nothing else was done";
    }
  }
}

TEST_F(OverlayWindowTest, ClipLeavesOnlyTheOnMonitorPartVisible) {
  struct Case {
    const char* what;
    RECT overlayRect;
    bool clip;
    std::optional<std::vector<LONG>> region;  // relative to the overlay; none: no region
  };
  const RECT monitor{0, 0, 1920, 1080};
  const std::vector<LONG> before{0, 0, 10, 100};  // the region each case starts from
  const Case cases[] = {
      {"half off the right edge", {1500, 100, 2300, 700}, true, std::vector<LONG>{0, 0, 420, 600}},
      {"half off the left and top edges", {-400, -100, 400, 500}, true, std::vector<LONG>{400, 100, 800, 600}},
      {"wholly on the monitor", {100, 100, 900, 700}, true, std::nullopt},
      {"exactly the monitor", {0, 0, 1920, 1080}, true, std::nullopt},
      {"wholly on the other monitor", {2000, 100, 2800, 700}, true, std::vector<LONG>{0, 0, 0, 0}},
      {"touching the edge from outside", {1920, 0, 2720, 600}, true, std::vector<LONG>{0, 0, 0, 0}},
      {"half off, no clip asked", {1500, 100, 2300, 700}, false, std::nullopt},
      {"no width: left as it was", {500, 100, 500, 700}, true, before},
      {"inverted: left as it was", {900, 100, 100, 700}, true, before},
  };
  const HWND overlay = Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 1910..2010 against the edge at 1920 sets the starting region to 0,0,10,100 before each case.
    ApplyOverlayClip(overlay, RECT{1910, 0, 2010, 100}, monitor, true);
    ASSERT_EQ(RegionBox(overlay), before);
    ApplyOverlayClip(overlay, c.overlayRect, monitor, c.clip);
    EXPECT_EQ(RegionBox(overlay), c.region);
    // Exactly one GDI object is live while a region is set and none otherwise, so each replaced
    // region must have been freed.
    EXPECT_EQ(Live(winsim::LiveKind::GdiObject), c.region ? 1 : 0) << "replaced regions are not leaked";
  }
}

TEST_F(OverlayWindowTest, ClipOfAMissingOverlayDoesNothing) {
  const HWND overlay = Create();
  ASSERT_TRUE(DestroyWindow(overlay));
  // A destroyed handle and a null handle both leave no region object behind.
  ApplyOverlayClip(overlay, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  ApplyOverlayClip(nullptr, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);
}

TEST_F(OverlayWindowTest, RegionTheSystemRefusesIsDeleted) {
  const HWND overlay = Create();
  winsim::SceneFault fault;
  fault.call = "SetWindowRgn";
  fault.times = 1;
  // With times = 1 the fault fires on one call only, which is why the third clip below works
  // again.
  winsim::World::Get().faults().Add(fault);
  ApplyOverlayClip(overlay, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  EXPECT_EQ(RegionBox(overlay), std::nullopt);
  // The region had already been created when SetWindowRgn refused it, so it must be deleted for
  // the count to read zero.
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);

  fault.call = "CreateRectRgn";
  winsim::World::Get().faults().Add(fault);
  ApplyOverlayClip(overlay, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  // When creating the region fails, the earlier region is gone as well: the overlay is left with
  // none.
  EXPECT_EQ(RegionBox(overlay), std::nullopt);
  ApplyOverlayClip(overlay, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  EXPECT_EQ(RegionBox(overlay), (std::vector<LONG>{0, 0, 420, 600})) << "the next clip works again";
}

TEST_F(OverlayWindowTest, OsdMessageSwitchesTheOnScreenDisplay) {
  const HWND overlay = Create();
  struct Case {
    WPARAM wParam;
    bool osdEnabled;
  };
  // Any nonzero wParam, 7 included, turns the display on, and zero turns it off.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{0, false}, Case{7, true}}) {
    ASSERT_TRUE(PostMessageA(overlay, 0x402, c.wParam, 0));
    EXPECT_TRUE(Pump());
    EXPECT_EQ(gApp.osdEnabled, c.osdEnabled) << "wParam " << c.wParam;
  }
  // A sent message is handled and returns 0 just as a posted one does, and it leaves the pin flag
  // alone.
  EXPECT_EQ(SendMessageA(overlay, 0x402, 0, 0), 0);
  EXPECT_FALSE(gApp.osdEnabled);
  EXPECT_FALSE(gApp.overlayPinned);
}

class PinnedOverlayTest : public OverlayWindowTest {
 protected:
  // The host pins the overlay at 1 s and unpins it at 2 s.
  PinnedOverlayTest()
      : OverlayWindowTest(R"(, "timeline": [{"at": 1.0, "kind": "postToOverlay", "message": "0x403", "wParam": 1},
                                             {"at": 2.0, "kind": "postToOverlay", "message": "0x403", "wParam": 0}])") {}
};

TEST_F(PinnedOverlayTest, PinShowsTheOverlayAtOnceOverTheForegroundApplication) {
  const HWND overlay = Create();
  // The user switches to the browser, which another program has made top-most; the main loop
  // hid the overlay.
  ASSERT_TRUE(SetForegroundWindow(kBrowser));
  ASSERT_TRUE(SetWindowPos(kBrowser, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  ShowWindow(overlay, SW_HIDE);
  // The browser, made top-most, is now in front, the hidden overlay is behind it and the target is
  // last.
  ASSERT_EQ(TheDesktop().ZOrder(), (std::vector<HWND>{kBrowser, overlay, kTarget}));

  Sleep(1000);
  ASSERT_TRUE(Pump());
  EXPECT_TRUE(gApp.overlayPinned);
  EXPECT_TRUE(IsWindowVisible(overlay));
  // Pinning both shows the overlay and raises it above the top-most browser.
  EXPECT_EQ(TheDesktop().ZOrder(), (std::vector<HWND>{overlay, kBrowser, kTarget}));
  EXPECT_EQ(GetForegroundWindow(), kBrowser) << "shown without taking the foreground";
  // The pinned overlay still lets the click through to the browser.
  EXPECT_EQ(TheDesktop().Click(500, 400), kBrowser);

  // Unpinning re-raises but does not hide: hiding is the main loop's decision.
  ASSERT_TRUE(SetWindowPos(kBrowser, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  Sleep(1000);
  ASSERT_TRUE(Pump());
  EXPECT_FALSE(gApp.overlayPinned);
  EXPECT_TRUE(IsWindowVisible(overlay));
  EXPECT_EQ(TheDesktop().ZOrder().front(), overlay);
}

TEST_F(OverlayWindowTest, PinBeforeTheOverlayExistsOnlySetsTheFlag) {
  // With a null handle the procedure only records the pin and shows no window.
  EXPECT_EQ(OverlayWndProc(nullptr, 0x403, 1, 0), 0);
  EXPECT_TRUE(gApp.overlayPinned);
  EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
}

TEST_F(OverlayWindowTest, DestroyingTheOverlayEndsTheRunAndReleasesEverything) {
  const HWND overlay = Create();
  ApplyOverlayClip(overlay, RECT{1500, 100, 2300, 700}, RECT{0, 0, 1920, 1080}, true);
  ASSERT_EQ(Live(winsim::LiveKind::GdiObject), 1);
  ASSERT_TRUE(gApp.running);
  // WM_USER + 9 has no case of its own, so the default procedure answers with 0.
  EXPECT_EQ(SendMessageA(overlay, WM_USER + 9, 0, 0), 0) << "other messages go to the default procedure";

  ASSERT_TRUE(DestroyWindow(overlay));
  EXPECT_FALSE(gApp.running);
  MSG msg{};
  // Destroying the overlay clears `running` and queues WM_QUIT with exit code 0.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(0));
  EXPECT_EQ(Live(winsim::LiveKind::Window), 0);
  // The clip region set above is released along with the window.
  EXPECT_EQ(Live(winsim::LiveKind::GdiObject), 0);
  // The target keeps the foreground once the overlay is gone.
  EXPECT_EQ(GetForegroundWindow(), kTarget);
}

class ClosedOverlayTest : public OverlayWindowTest {
 protected:
  // The host closes the overlay window at 1 s.
  ClosedOverlayTest()
      : OverlayWindowTest(R"(, "timeline": [{"at": 1.0, "kind": "postToOverlay", "message": "0x10"}])") {}
};

TEST_F(ClosedOverlayTest, HostClosingTheOverlayEndsTheRun) {
  const HWND overlay = Create();
  // The first pump runs before 1 s, when nothing has been posted yet, so it returns true.
  ASSERT_TRUE(Pump());
  Sleep(1000);
  // The close is handled during this pump, and the WM_QUIT that follows it makes Pump return
  // false.
  EXPECT_FALSE(Pump()) << "the quit message follows the close";
  EXPECT_FALSE(gApp.running);
  EXPECT_FALSE(IsWindow(overlay));
}

}  // namespace
