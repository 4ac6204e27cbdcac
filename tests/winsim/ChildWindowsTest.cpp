// Child windows and client areas of other programs' windows: enumeration, client rectangles and
// origins, ancestors, how children follow their window, and how the compositor stacks them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Compositor.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"
#include "winsim/windows.h"

using testing_support::TestWorld;

namespace {

HWND Hwnd(uintptr_t value) { return reinterpret_cast<HWND>(value); }

const HWND kFrame = Hwnd(0x200);
const HWND kRender = Hwnd(0x210);     // the frame's render child, with a grandchild
const HWND kOverlay = Hwnd(0x211);    // inside the render child
const HWND kToolbar = Hwnd(0x220);    // below the render child in z-order, overlapping it
const HWND kOther = Hwnd(0x300);      // another top-level window, no client area given

// An emulator-like frame: title bar and borders around its client area, a render child with a
// small overlay child of its own, and a toolbar child. Children are listed top first.
winsim::Scene Desk() {
  return winsim::ParseScene(R"({
    "monitors": [{"rect": [0, 0, 800, 600]}],
    "windows": [
      {"hwnd": "0x200", "pid": 60, "className": "Qt5QWindowIcon", "rect": [100, 100, 500, 420],
       "client": [108, 131, 492, 412], "content": {"kind": "solid", "color": "0xFF101010"},
       "children": [
         {"hwnd": "0x210", "pid": 60, "className": "RenderSurface", "rect": [108, 131, 448, 412],
          "content": {"kind": "solid", "color": "0xFF00FF00"},
          "children": [{"hwnd": "0x211", "pid": 60, "className": "Badge", "rect": [120, 140, 140, 160],
                        "content": {"kind": "solid", "color": "0xFFFFFF00"}}]},
         {"hwnd": "0x220", "pid": 60, "className": "Toolbar", "rect": [440, 131, 492, 412],
          "content": {"kind": "solid", "color": "0xFF0000FF"}}]},
      {"hwnd": "0x300", "pid": 70, "rect": [600, 0, 700, 100]}]})",
                            "children");
}

std::vector<HWND> Descendants(HWND parent, size_t stopAfter = SIZE_MAX) {
  struct Walk {
    std::vector<HWND> seen;
    size_t stopAfter;
  } walk{{}, stopAfter};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM param) {
        auto* w = reinterpret_cast<Walk*>(param);
        w->seen.push_back(hwnd);
        return w->seen.size() < w->stopAfter ? TRUE : FALSE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.seen;
}

std::vector<LONG> ClientOf(HWND hwnd) {
  RECT r{-1, -1, -1, -1};
  POINT origin{0, 0};
  if (!GetClientRect(hwnd, &r) || !ClientToScreen(hwnd, &origin)) return {};
  return {r.left, r.top, r.right, r.bottom, origin.x, origin.y};
}

class ChildWindowsTest : public ::testing::Test {
 protected:
  TestWorld world_{Desk()};
};

TEST_F(ChildWindowsTest, EnumChildWindowsListsEveryDescendantDepthFirstInZOrder) {
  EXPECT_EQ(Descendants(kFrame), (std::vector<HWND>{kRender, kOverlay, kToolbar}));
  EXPECT_EQ(Descendants(kRender), (std::vector<HWND>{kOverlay}));
  EXPECT_TRUE(Descendants(kOther).empty());
  EXPECT_EQ(Descendants(kFrame, 2), (std::vector<HWND>{kRender, kOverlay})) << "the callback ends the walk";
  EXPECT_FALSE(EnumChildWindows(Hwnd(0x999), [](HWND, LPARAM) { return TRUE; }, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ChildWindowsTest, ClientAreasAreTheSceneClientOrTheWholeWindow) {
  struct Case {
    HWND hwnd;
    std::vector<LONG> client;  // GetClientRect, then ClientToScreen of (0, 0)
  };
  const Case cases[] = {
      {kFrame, {0, 0, 384, 281, 108, 131}},  // borders and title bar around the client area
      {kRender, {0, 0, 340, 281, 108, 131}},
      {kOverlay, {0, 0, 20, 20, 120, 140}},
      {kOther, {0, 0, 100, 100, 600, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientOf(c.hwnd), c.client) << c.hwnd;

  POINT p{5, 7};
  ASSERT_TRUE(ClientToScreen(kRender, &p));
  EXPECT_EQ(p.x, 113);
  EXPECT_EQ(p.y, 138);
  RECT r;
  EXPECT_FALSE(GetClientRect(Hwnd(0x999), &r));
  EXPECT_FALSE(ClientToScreen(Hwnd(0x999), &p));
}

TEST_F(ChildWindowsTest, ChildrenAnswerTheWindowQueriesAndKnowTheirAncestors) {
  EXPECT_EQ(GetAncestor(kOverlay, GA_ROOT), kFrame);
  EXPECT_EQ(GetAncestor(kOverlay, GA_PARENT), kRender);
  EXPECT_EQ(GetAncestor(kRender, GA_PARENT), kFrame);
  EXPECT_EQ(GetAncestor(kFrame, GA_ROOT), kFrame);
  EXPECT_EQ(GetAncestor(kFrame, GA_PARENT), nullptr);

  EXPECT_TRUE(IsWindow(kOverlay));
  EXPECT_TRUE(IsWindowVisible(kOverlay));
  DWORD pid = 0;
  GetWindowThreadProcessId(kRender, &pid);
  EXPECT_EQ(pid, 60u);
  char name[16] = {};
  GetClassNameA(kRender, name, sizeof name);
  EXPECT_STREQ(name, "RenderSurface");

  winsim::SceneEvent hide;
  hide.kind = "hideWindow";
  hide.hwnd = 0x200;
  winsim::World::Get().desktop().Apply(hide);
  EXPECT_FALSE(IsWindowVisible(kOverlay)) << "a child of a hidden window is not visible";
}

TEST_F(ChildWindowsTest, ChildrenAndTheClientAreaFollowTheirWindowWhenItMovesOrResizes) {
  winsim::SceneEvent move;
  move.kind = "moveWindow";
  move.hwnd = 0x200;
  move.rect = {0, 50, 500, 450};  // 100 px left, 50 px up, 100 px wider, 80 px taller
  winsim::World::Get().desktop().Apply(move);

  EXPECT_EQ(ClientOf(kFrame), (std::vector<LONG>{0, 0, 484, 361, 8, 81}));
  EXPECT_EQ(ClientOf(kRender), (std::vector<LONG>{0, 0, 340, 281, 8, 81}));
  EXPECT_EQ(ClientOf(kOverlay), (std::vector<LONG>{0, 0, 20, 20, 20, 90}));
}

TEST_F(ChildWindowsTest, ChildrenAreComposedAboveTheirWindowTopOfZOrderFirst) {
  winsim::World& world = winsim::World::Get();
  const winsim::DesktopState state = world.compositor().State(world.desktop(), 0);
  winsim::Image picture;
  world.compositor().Compose(state, {0, 0, 800, 600}, picture);
  EXPECT_EQ(picture.At(104, 104), 0xFF101010u);  // the frame's border
  EXPECT_EQ(picture.At(200, 300), 0xFF00FF00u);  // the render child
  EXPECT_EQ(picture.At(130, 150), 0xFFFFFF00u);  // its own child above it
  EXPECT_EQ(picture.At(445, 200), 0xFF00FF00u) << "the render child is above the toolbar it overlaps";
  EXPECT_EQ(picture.At(470, 200), 0xFF0000FFu);
}

}  // namespace
