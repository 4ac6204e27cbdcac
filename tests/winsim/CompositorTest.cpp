// What the simulated desktop shows: content that animates at its own rate, composed per monitor.
#include "winsim/sim/Compositor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestWorld.h"
#include "winsim/sim/Clock.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/SceneFile.h"
#include "winsim/sim/World.h"

namespace {

// Nanoseconds per millisecond; clock times in these tests are in nanoseconds.
constexpr int64_t kMs = 1'000'000;

winsim::SceneContent Content(const std::string& json) {
  // The content object is wrapped in a one-window scene so ParseScene can parse it, and that
  // window's content is returned.
  return winsim::ParseScene(R"({"windows": [{"content": )" + json + "}]}", "content").windows[0].content;
}

TEST(ContentSourceTest, TicksFollowTheRateStallsAndRepeats) {
  const auto source = winsim::ContentSource::Create(
      Content(R"({"kind": "solid", "fps": 30, "stalls": [{"at": 1.0, "duration": 0.5}], "repeatEvery": 4})"));
  struct Case {
    int64_t ns;
    uint64_t tick;
  };
  // At 30 fps a tick lasts 33.33 ms, so 33 ms is still tick 0 and 34 ms is tick 1. The stall from
  // 1.0 s to 1.5 s holds tick 30, and at 1.5 s counting resumes as if there had been no stall:
  // 1500 / 33.33 = 45.
  const Case ticks[] = {{0, 0},           {33 * kMs, 0},      {34 * kMs, 1},       {999 * kMs, 29},
                        {1000 * kMs, 30}, {1400 * kMs, 30},   {1499 * kMs, 30},    {1500 * kMs, 45}};
  for (const auto& c : ticks) EXPECT_EQ(source->TickAt(c.ns), c.tick) << c.ns;
  // The first tick after 0 falls at 1/30 s = 33 333 333.3 ns, rounded up to 33 333 334.
  EXPECT_EQ(source->NextTickAfter(0), 33'333'334);
  // 990 ms lies in tick 29, and tick 30 begins at 1000 ms.
  EXPECT_EQ(source->NextTickAfter(990 * kMs), 1000 * kMs);
  EXPECT_EQ(source->NextTickAfter(1000 * kMs), 1500 * kMs) << "nothing is presented during the stall";
  // Every fourth frame repeats the image before it.
  EXPECT_EQ(source->ImageOfTick(2), 2u);
  // With repeatEvery 4, tick 3 shows tick 2's image, while tick 4 shows its own.
  EXPECT_EQ(source->ImageOfTick(3), 2u);
  EXPECT_EQ(source->ImageOfTick(4), 4u);
}

TEST(ContentSourceTest, ProceduralBackgroundMovesByItsKnownVelocity) {
  const auto source = winsim::ContentSource::Create(Content(R"({"kind": "procedural", "fps": 10, "panX": 30,
                                                                  "panY": -20, "seed": 5})"));
  winsim::Image a, b;
  a.Resize(400, 300);
  b.Resize(400, 300);
  source->Render(0, a);
  source->Render(1, b);  // 0.1 s later: the background moved 3 px right and 2 px up
  int same = 0, compared = 0;
  // Margins of 10 px keep both (x, y) and (x + 3, y - 2) inside the 400 x 300 images.
  for (int y = 10; y < 290; ++y) {
    for (int x = 10; x < 390; ++x) {
      ++compared;
      same += b.At(x + 3, y - 2) == a.At(x, y);
    }
  }
  // The shapes cover part of the window; the rest is the background, moved exactly.
  EXPECT_GT(same, compared / 2);
  // The two renders differ as a whole, so the content did animate.
  EXPECT_NE(a.pixels, b.pixels);
}

TEST(ContentSourceTest, FilesAreReadOrNamedInTheError) {
  testing_support::TempDir dir;
  // A 2x1 binary PPM: red, blue.
  {
    std::ofstream ppm(dir.path() / "two.ppm", std::ios::binary);
    // The P6 header gives width 2, height 1 and maximum 255; raw RGB bytes follow.
    ppm << "P6\n2 1\n255\n";
    ppm.write("\xFF\x00\x00\x00\x00\xFF", 6);
  }
  const auto image = winsim::ContentSource::Create(Content(R"({"kind": "image", "path": ")" +
                                                            (dir.path() / "two.ppm").string() + R"("})"));
  winsim::Image out;
  out.Resize(4, 2);
  image->Render(0, out);
  // The 2 x 1 image fills the 4 x 2 target, with red on the left and blue on the right. Colours
  // read as 0xAARRGGBB with alpha FF.
  EXPECT_EQ(out.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(out.At(3, 1), 0xFF0000FFu);

  // A Y4M of two 2x2 frames: mid grey, then white.
  {
    std::ofstream y4m(dir.path() / "v.y4m", std::ios::binary);
    // Each 2 x 2 frame in 4:2:0 is 4 luma bytes followed by one Cb and one Cr byte, both at the
    // neutral 128. The expected colours match luma scaled from the 16..235 range: (126 - 16) * 255
    // / 219 ≈ 128, and 235 gives 255.
    y4m << "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C420jpeg\n";
    y4m << "FRAME\n" << std::string(4, char(126)) << std::string(2, char(128));
    y4m << "FRAME\n" << std::string(4, char(235)) << std::string(2, char(128));
  }
  const auto video = winsim::ContentSource::Create(Content(R"({"kind": "video", "path": ")" +
                                                            (dir.path() / "v.y4m").string() + R"("})"));
  out.Resize(2, 2);
  video->Render(1, out);
  EXPECT_EQ(out.At(1, 1), 0xFFFFFFFFu);
  // Frame 2 of a two-frame video is frame 0 again.
  video->Render(2, out);  // loops
  EXPECT_EQ(out.At(0, 0), 0xFF808080u);

  // A file that cannot be read makes Create throw SceneError.
  EXPECT_THROW(winsim::ContentSource::Create(Content(R"({"kind": "image", "path": "/no/such.png"})")),
               winsim::SceneError);
}

class CompositorTest : public ::testing::Test {
 protected:
  // Monitor 0 at (0,0) 200x100, monitor 1 to its right. Windows top to bottom: an excluded
  // overlay, a window black in captures, a red window half off monitor 0, a blue one under it.
  CompositorTest()
      : world_(winsim::ParseScene(R"({
          "monitors": [{"rect": [0, 0, 200, 100]}, {"rect": [200, 0, 400, 100]}],
          "windows": [
            {"hwnd": "0x10", "rect": [0, 0, 50, 50], "displayAffinity": 17, "content": {"fps": 0.1}},
            {"hwnd": "0x20", "rect": [60, 60, 80, 80], "displayAffinity": 1, "content": {"fps": 0.1}},
            {"hwnd": "0x30", "rect": [150, 10, 250, 60], "content": {"color": "0xFF0000", "fps": 10}},
            {"hwnd": "0x40", "rect": [10, 10, 190, 90], "content": {"color": "0x0000FF", "fps": 4}}
          ],
          "timeline": [{"at": 0.5, "kind": "moveWindow", "hwnd": "0x30", "rect": [150, 20, 250, 70]}]})",
                                  "compositor")) {}

  winsim::Compositor& compositor() { return winsim::World::Get().compositor(); }
  // The virtual clock is advanced to `ns` first, so timeline events due by then, such as the move
  // at 0.5 s, are applied before the state is taken.
  winsim::DesktopState StateAt(int64_t ns) {
    winsim::World::Get().clock().WaitUntil(ns);
    return compositor().State(winsim::World::Get().desktop(), ns);
  }

  testing_support::TestWorld world_;
  // Rectangles are left, top, right, bottom in desktop coordinates.
  const winsim::SceneRect left_{0, 0, 200, 100};
  const winsim::SceneRect right_{200, 0, 400, 100};
};

TEST_F(CompositorTest, ComposesWindowsInZOrderClippedToTheMonitor) {
  winsim::Image picture;
  compositor().Compose(StateAt(0), left_, picture);
  EXPECT_EQ(picture.width, 200);
  // (5, 5) lies only under the excluded window 0x10, so the desktop colour shows there.
  EXPECT_EQ(picture.At(5, 5), winsim::Compositor::kDesktopColor);
  EXPECT_EQ(picture.At(20, 20), 0xFF0000FFu) << "the excluded window leaves the one beneath visible";
  EXPECT_EQ(picture.At(70, 70), 0xFF000000u) << "monitor-only affinity shows black";
  // (160, 20) lies inside both the red and the blue window.
  EXPECT_EQ(picture.At(160, 20), 0xFFFF0000u) << "red above blue";
  EXPECT_EQ(picture.At(100, 85), 0xFF0000FFu);
  // The picture is in the monitor's own coordinates: pixel (0, 20) of the right monitor is desktop
  // (200, 20), inside red's 150..250.
  compositor().Compose(StateAt(0), right_, picture);
  EXPECT_EQ(picture.At(0, 20), 0xFFFF0000u) << "the other half of the red window";
  // (60, 20) here is desktop (260, 20), to the right of the red window.
  EXPECT_EQ(picture.At(60, 20), winsim::Compositor::kDesktopColor);
}

TEST_F(CompositorTest, ChangesAreWhatPresentedAndWhatMoved) {
  const auto t0 = StateAt(0);
  // At 100 ms red's 10 fps gives tick 1, while blue's 4 fps first presents at 250 ms.
  const auto t1 = StateAt(100 * kMs);  // red presented (10 fps); blue not yet (4 fps)
  EXPECT_EQ(compositor().Changes(t0, t1, left_), (std::vector<winsim::SceneRect>{{150, 10, 200, 60}}));
  // Changes are in monitor coordinates: red's 200..250 on the right monitor becomes 0..50.
  EXPECT_EQ(compositor().Changes(t0, t1, right_), (std::vector<winsim::SceneRect>{{0, 10, 50, 60}}));
  // Blue presented too: the parts of it that red and the black window leave.
  const auto t2 = StateAt(250 * kMs);
  // Red presented again at 200 ms, giving its own rectangle last. The rest is blue's 10..190 x
  // 10..90 cut around red (x from 150, y up to 60) and around the black window at 60..80. The
  // excluded window at 0..50 does not cut blue.
  EXPECT_EQ(compositor().Changes(t1, t2, left_),
            (std::vector<winsim::SceneRect>{
                {10, 80, 190, 90}, {10, 60, 60, 80}, {80, 60, 190, 80}, {10, 10, 150, 60}, {150, 10, 200, 60}}));
  // The same state twice gives no changes.
  EXPECT_TRUE(compositor().Changes(t2, t2, left_).empty());
  // The red window moves at 0.5 s: its old and new places changed.
  const auto before = StateAt(499 * kMs);
  // One nanosecond later with the clock not advanced, nothing has presented or moved.
  const auto after = compositor().State(winsim::World::Get().desktop(), 499 * kMs + 1);
  EXPECT_TRUE(compositor().Changes(before, after, left_).empty());
  const auto moved = StateAt(500 * kMs);
  // The move at 0.5 s dirties red's old place (y 10..60) and its new place (y 20..70) on the right
  // monitor.
  EXPECT_EQ(compositor().Changes(before, moved, right_),
            (std::vector<winsim::SceneRect>{{0, 10, 50, 60}, {0, 20, 50, 70}}));
}

TEST_F(CompositorTest, NextPresentIsTheEarliestOfTheWindowsOnTheMonitor) {
  // Red's next present at 100 ms is the earliest; blue's comes at 250 ms, and the 0.1 fps windows
  // present only every 10 s.
  EXPECT_EQ(compositor().NextPresentAfter(StateAt(0), left_), 100 * kMs);
  // At 240 ms red's next present is at 300 ms and blue's at 250 ms.
  EXPECT_EQ(compositor().NextPresentAfter(StateAt(240 * kMs), left_), 250 * kMs);
  winsim::Scene empty = winsim::ParseScene(R"({"monitors": [{"rect": [0, 0, 200, 100]}]})", "empty");
  testing_support::TestWorld other(empty);
  auto& c = winsim::World::Get().compositor();
  // With no windows on the monitor there is no next present, which is given as INT64_MAX.
  EXPECT_EQ(c.NextPresentAfter(c.State(winsim::World::Get().desktop(), 0), left_), INT64_MAX);
}


TEST(CompositorPictureTest, ShowsOnlyWindowsOnScreenAndWithinTheirRegions) {
  testing_support::TestWorld world(winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 100, 100]}],
      "windows": [
        {"hwnd": "0x10", "rect": [0, 0, 20, 20], "visible": false, "content": {"color": "0xFF0000"},
         "children": [{"hwnd": "0x11", "rect": [0, 0, 10, 10], "content": {"color": "0x00FF00"}}]},
        {"hwnd": "0x20", "rect": [20, 0, 40, 20], "minimized": true, "content": {"color": "0xFF0000"}},
        {"hwnd": "0x30", "rect": [40, 0, 60, 20], "cloaked": true, "content": {"color": "0xFF0000"}},
        {"hwnd": "0x40", "rect": [0, 40, 40, 80], "content": {"color": "0x00FF00"}}
      ]})",
                                                       "picture"));
  winsim::World& w = winsim::World::Get();
  {
    std::lock_guard lock(w.desktop().mutex());
    // The region is in window coordinates: {10, 10, 20, 20} of the window at (0, 40) covers
    // desktop x 10..20, y 50..60. It is set under the desktop's mutex.
    w.desktop().Find(reinterpret_cast<HWND>(uintptr_t(0x40)))->region = winsim::SceneRect{10, 10, 20, 20};
  }
  winsim::Image picture;
  w.compositor().Compose(w.compositor().State(w.desktop(), 0), {0, 0, 100, 100}, picture);
  struct Probe {
    int32_t x, y;
    uint32_t color;
    const char* what;
  };
  const Probe probes[] = {
      {5, 5, winsim::Compositor::kDesktopColor, "the child of a hidden window is hidden too"},
      {30, 10, winsim::Compositor::kDesktopColor, "a minimised window"},
      {50, 10, winsim::Compositor::kDesktopColor, "a cloaked window"},
      {15, 55, 0xFF00FF00u, "inside the window region"},
      {5, 45, winsim::Compositor::kDesktopColor, "outside the window region"},
  };
  for (const Probe& p : probes) EXPECT_EQ(picture.At(p.x, p.y), p.color) << p.what;
}

// A window shown at `rect` with its content at `tick`.
winsim::WindowState Window(uint64_t handle, winsim::SceneRect rect, uint64_t tick = 0, uint32_t affinity = 0) {
  winsim::WindowState w;
  w.handle = handle;
  w.rect = rect;
  // shown is set so the window takes part in the picture; Hidden() below clears it.
  w.shown = true;
  w.tick = tick;
  w.affinity = affinity;
  return w;
}

// Desktop states built by hand around two windows whose contents present at 10 and 20 fps.
class CompositorDiffTest : public ::testing::Test {
 protected:
  CompositorDiffTest()
      : world_(winsim::ParseScene(R"({
          "monitors": [{"rect": [0, 0, 200, 100]}],
          "windows": [{"hwnd": "0xA", "content": {"fps": 10}}, {"hwnd": "0xB", "content": {"fps": 20}}]})",
                                  "diff")) {}

  // The state is built by hand rather than taken from the desktop; only ns and windows are set.
  static winsim::DesktopState State(int64_t ns, std::vector<winsim::WindowState> windows) {
    winsim::DesktopState s;
    s.ns = ns;
    s.windows = std::move(windows);
    return s;
  }
  winsim::DesktopDiff Diff(const winsim::DesktopState& before, const winsim::DesktopState& after) {
    return winsim::World::Get().compositor().Diff(before, after, monitor_);
  }

  testing_support::TestWorld world_;
  const winsim::SceneRect monitor_{0, 0, 200, 100};
};

TEST_F(CompositorDiffTest, AWholeWindowMovedWithinTheMonitorIsAMoveAndWhatItUncovered) {
  // Window A keeps its 40 x 30 size and moves from (10, 10) to (30, 20).
  const auto diff = Diff(State(0, {Window(0xA, {10, 10, 50, 40})}), State(1, {Window(0xA, {30, 20, 70, 50})}));
  // The move names the old top-left corner (10, 10) and the rectangle it now fills.
  EXPECT_EQ(diff.moves, (std::vector<winsim::MovedRect>{{10, 10, {30, 20, 70, 50}}}));
  // What the move uncovers is the old rectangle minus the new one: the band y 10..20 across x
  // 10..50, then x 10..30 for y 20..40.
  EXPECT_EQ(diff.dirty, (std::vector<winsim::SceneRect>{{10, 10, 50, 20}, {10, 20, 30, 40}}));
  // The tick did not change, so nothing was presented.
  EXPECT_EQ(diff.presents, 0u);
}

struct DiffCase {
  const char* name;
  std::vector<winsim::WindowState> before;
  std::vector<winsim::WindowState> after;  // bottom of the z-order first
  std::vector<winsim::SceneRect> dirty;
};

// gtest prints the case by its name instead of its bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class CompositorDiffCaseTest : public CompositorDiffTest, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(CompositorDiffCaseTest, DirtiesWhatChanged) {
  const auto diff = Diff(State(0, GetParam().before), State(1, GetParam().after));
  // None of these cases is a move of a whole, unchanged window, so every change lands in dirty.
  EXPECT_TRUE(diff.moves.empty());
  EXPECT_EQ(diff.dirty, GetParam().dirty);
}

winsim::WindowState Hidden(winsim::WindowState w) {
  w.shown = false;
  return w;
}

winsim::WindowState WithRegion(winsim::WindowState w, winsim::SceneRect region) {
  w.region = region;
  return w;
}

// Worked clips: a window moved to 180..220 is dirty only up to 200, the monitor's right edge. A
// present under B at x 30..100 shows only x 10..30. Under the excluded B (affinity 0x11) all of A
// shows, so all of A is dirty. A new region dirties the window and the region offset by the
// window's origin, (10, 10)..(20, 20).
INSTANTIATE_TEST_SUITE_P(
    Changes, CompositorDiffCaseTest,
    ::testing::Values(
        DiffCase{"MoveUnderAnotherWindowRedrawsBothPlaces",
                 {Window(0xA, {10, 10, 50, 40}), Window(0xB, {60, 20, 100, 60})},
                 {Window(0xA, {30, 20, 70, 50}), Window(0xB, {60, 20, 100, 60})},
                 {{10, 10, 50, 40}, {30, 20, 70, 50}}},
        DiffCase{"MoveOverTheMonitorEdgeRedrawsTheVisibleParts",
                 {Window(0xA, {10, 10, 50, 40})},
                 {Window(0xA, {180, 10, 220, 40})},
                 {{10, 10, 50, 40}, {180, 10, 200, 40}}},
        DiffCase{"MoveAndPresentRedrawsBothPlaces",
                 {Window(0xA, {10, 10, 50, 40})},
                 {Window(0xA, {30, 20, 70, 50}, 1)},
                 {{10, 10, 50, 40}, {30, 20, 70, 50}}},
        DiffCase{"PresentUnderAnotherWindowRedrawsWhatShows",
                 {Window(0xA, {10, 10, 50, 40}), Window(0xB, {30, 0, 100, 100})},
                 {Window(0xA, {10, 10, 50, 40}, 1), Window(0xB, {30, 0, 100, 100})},
                 {{10, 10, 30, 40}}},
        DiffCase{"PresentUnderAnExcludedWindowRedrawsAll",
                 {Window(0xA, {10, 10, 50, 40}), Window(0xB, {30, 0, 100, 100}, 0, 0x11)},
                 {Window(0xA, {10, 10, 50, 40}, 1), Window(0xB, {30, 0, 100, 100}, 0, 0x11)},
                 {{10, 10, 50, 40}}},
        DiffCase{"PresentOfAWindowBlackInCapturesChangesNothing",
                 {Window(0xA, {10, 10, 50, 40}, 0, 1)},
                 {Window(0xA, {10, 10, 50, 40}, 3, 1)},
                 {}},
        DiffCase{"AnExcludedWindowChangesNothing",
                 {Window(0xA, {10, 10, 50, 40}, 0, 0x11)},
                 {Window(0xA, {60, 10, 90, 40}, 3, 0x11)},
                 {}},
        DiffCase{"AHiddenWindowRedrawsWhereItWas",
                 {Window(0xA, {10, 10, 50, 40})},
                 {Hidden(Window(0xA, {10, 10, 50, 40}))},
                 {{10, 10, 50, 40}}},
        DiffCase{"AClosedWindowRedrawsWhereItWas", {Window(0xA, {10, 10, 50, 40})}, {}, {{10, 10, 50, 40}}},
        DiffCase{"ANewRegionRedrawsTheWindowAndWhatTheRegionLeaves",
                 {Window(0xA, {10, 10, 50, 40})},
                 {WithRegion(Window(0xA, {10, 10, 50, 40}), {0, 0, 10, 10})},
                 {{10, 10, 50, 40}, {10, 10, 20, 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositorDiffTest, CountsTheDistinctPresentsOfVisibleWindows) {
  const int64_t after = 350 * kMs;
  // 10 fps and 20 fps: the 20 fps times (50, 100, ... 350 ms) include the others.
  auto diff = Diff(State(0, {Window(0xA, {0, 0, 50, 50}), Window(0xB, {100, 0, 150, 50})}),
                   State(after, {Window(0xA, {0, 0, 50, 50}, 3), Window(0xB, {100, 0, 150, 50}, 7)}));
  // A's 3 ticks fall at 100, 200 and 300 ms. B's 7 ticks fall every 50 ms up to 350 ms and include
  // all of A's times, so there are 7 distinct presents.
  EXPECT_EQ(diff.presents, 7u);
  EXPECT_EQ(diff.lastPresentNs, 350 * kMs);
  // Only the 10 fps window, in the interval from 120 ms.
  diff = Diff(State(120 * kMs, {Window(0xA, {0, 0, 50, 50}, 1)}), State(after, {Window(0xA, {0, 0, 50, 50}, 3)}));
  // A's tick goes from 1 to 3, so it presents at 200 and 300 ms; the last present is at 300 ms.
  EXPECT_EQ(diff.presents, 2u);
  EXPECT_EQ(diff.lastPresentNs, 300 * kMs);
  // A window wholly covered presents nothing that shows.
  diff = Diff(State(0, {Window(0xA, {0, 0, 50, 50}), Window(0xB, {0, 0, 100, 100})}),
              State(after, {Window(0xA, {0, 0, 50, 50}, 3), Window(0xB, {0, 0, 100, 100})}));
  // B lies above A and covers it, and B's own tick is unchanged, so nothing changes and
  // lastPresentNs is -1.
  EXPECT_FALSE(diff.PictureChanged());
  EXPECT_EQ(diff.presents, 0u);
  EXPECT_EQ(diff.lastPresentNs, -1);
}

TEST(CompositorPointerTest, BouncesOffTheEdgesOfItsMonitorOneStepPerRefresh) {
  testing_support::TestWorld world(winsim::ParseScene(R"({
      "monitors": [{"rect": [0, 0, 200, 100], "refreshHz": 100}, {"rect": [200, 0, 400, 100]}],
      "pointer": {"x": 10, "y": 50, "speedX": 1000, "speedY": -500}})",
                                                       "pointer"));
  winsim::World& w = winsim::World::Get();
  struct Case {
    int64_t ns;
    int32_t x, y;
    int64_t movedNs;
  };
  // 10 ms steps of (+10, -5) px; x turns back at 199, y at 0.
  const Case cases[] = {{5 * kMs, 10, 50, -1},      {15 * kMs, 20, 45, 10 * kMs},  {100 * kMs, 110, 0, 100 * kMs},
                        {110 * kMs, 120, 5, 110 * kMs}, {200 * kMs, 188, 50, 200 * kMs}};
  // After 20 steps by 200 ms, x would reach 210, 11 past 199, so it reflects to 199 - 11 = 188. y
  // reaches 0 at step 10 and climbs back 5 per step to 50. movedNs is the time of the latest step,
  // or -1 before the first.
  for (const Case& c : cases) {
    const winsim::PointerState p = w.compositor().PointerAt(w.desktop(), c.ns);
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.x, c.x) << c.ns;
    EXPECT_EQ(p.y, c.y) << c.ns;
    EXPECT_EQ(p.movedNs, c.movedNs) << c.ns;
  }
  // The next step after 15 ms falls on the 10 ms grid of the 100 Hz monitor, at 20 ms.
  EXPECT_EQ(w.compositor().NextPointerMoveAfter(w.desktop(), 15 * kMs), 20 * kMs);
  // The desktop state carries the pointer as it was at the same time.
  EXPECT_EQ(w.compositor().State(w.desktop(), 15 * kMs).pointer.x, 20);
}

TEST(CompositorPointerTest, APointerStandingStillNeverMoves) {
  // With no speed given, the pointer stays where it starts.
  testing_support::TestWorld world(winsim::ParseScene(R"({"pointer": {"x": 300, "y": 200}})", "still"));
  winsim::World& w = winsim::World::Get();
  const winsim::PointerState p = w.compositor().PointerAt(w.desktop(), 500 * kMs);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 200);
  EXPECT_EQ(p.movedNs, -1);
  EXPECT_EQ(w.compositor().NextPointerMoveAfter(w.desktop(), 0), INT64_MAX);
}

struct RotationCase {
  uint32_t rotation;
  int32_t width, height;       // of the scan-out image
  int32_t cornerX, cornerY;    // where the desktop's top-left pixel lies in it
};

class ScanOutTest : public ::testing::TestWithParam<RotationCase> {};

// Rotation 1 leaves the 3 x 2 picture as it is. Rotations 2 and 4 swap width and height. Rotation
// 3 keeps 3 x 2 but puts pixel 1 at the far corner (2, 1).
TEST_P(ScanOutTest, TurnsThePictureBackAndRectanglesWithIt) {
  // A 3 x 2 desktop numbered row by row.
  winsim::Image desktop;
  desktop.Resize(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    // Pixels are numbered 1 to 6 row by row, so each value shows where that pixel lands.
    for (int32_t x = 0; x < 3; ++x) desktop.At(x, y) = uint32_t(y * 3 + x + 1);
  }
  winsim::Image scan;
  winsim::Compositor::ToScanOut(desktop, GetParam().rotation, scan);
  ASSERT_EQ(scan.width, GetParam().width);
  ASSERT_EQ(scan.height, GetParam().height);
  EXPECT_EQ(scan.At(GetParam().cornerX, GetParam().cornerY), 1u);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      // Each desktop pixel maps to a one-pixel rectangle of the scan-out image that holds the same
      // value.
      const auto r = winsim::Compositor::RectToScanOut({x, y, x + 1, y + 1}, 3, 2, GetParam().rotation);
      ASSERT_EQ(r.Width() * r.Height(), 1);
      EXPECT_EQ(scan.At(r.left, r.top), desktop.At(x, y)) << x << "," << y;
    }
  }
  // The whole desktop maps to the whole scan-out image.
  const auto whole = winsim::Compositor::RectToScanOut({0, 0, 3, 2}, 3, 2, GetParam().rotation);
  EXPECT_EQ(whole, (winsim::SceneRect{0, 0, GetParam().width, GetParam().height}));
}

// A display rotated by 90 degrees clockwise shows the scan-out image's bottom-left corner at the
// top left, and so on.
INSTANTIATE_TEST_SUITE_P(Rotations, ScanOutTest,
                         ::testing::Values(RotationCase{1, 3, 2, 0, 0}, RotationCase{2, 2, 3, 0, 2},
                                           RotationCase{3, 3, 2, 2, 1}, RotationCase{4, 2, 3, 1, 0}),
                         [](const auto& info) { return "Rotation" + std::to_string(info.param.rotation); });

}  // namespace
