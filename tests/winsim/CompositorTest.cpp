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

constexpr int64_t kMs = 1'000'000;

winsim::SceneContent Content(const std::string& json) {
  return winsim::ParseScene(R"({"windows": [{"content": )" + json + "}]}", "content").windows[0].content;
}

TEST(ContentSourceTest, TicksFollowTheRateStallsAndRepeats) {
  const auto source = winsim::ContentSource::Create(
      Content(R"({"kind": "solid", "fps": 30, "stalls": [{"at": 1.0, "duration": 0.5}], "repeatEvery": 4})"));
  struct Case {
    int64_t ns;
    uint64_t tick;
  };
  const Case ticks[] = {{0, 0},           {33 * kMs, 0},      {34 * kMs, 1},       {999 * kMs, 29},
                        {1000 * kMs, 30}, {1400 * kMs, 30},   {1499 * kMs, 30},    {1500 * kMs, 45}};
  for (const auto& c : ticks) EXPECT_EQ(source->TickAt(c.ns), c.tick) << c.ns;
  EXPECT_EQ(source->NextTickAfter(0), 33'333'334);
  EXPECT_EQ(source->NextTickAfter(990 * kMs), 1000 * kMs);
  EXPECT_EQ(source->NextTickAfter(1000 * kMs), 1500 * kMs) << "nothing is presented during the stall";
  // Every fourth frame repeats the image before it.
  EXPECT_EQ(source->ImageOfTick(2), 2u);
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
  for (int y = 10; y < 290; ++y) {
    for (int x = 10; x < 390; ++x) {
      ++compared;
      same += b.At(x + 3, y - 2) == a.At(x, y);
    }
  }
  // The shapes cover part of the window; the rest is the background, moved exactly.
  EXPECT_GT(same, compared / 2);
  EXPECT_NE(a.pixels, b.pixels);
}

TEST(ContentSourceTest, FilesAreReadOrNamedInTheError) {
  testing_support::TempDir dir;
  // A 2x1 binary PPM: red, blue.
  {
    std::ofstream ppm(dir.path() / "two.ppm", std::ios::binary);
    ppm << "P6\n2 1\n255\n";
    ppm.write("\xFF\x00\x00\x00\x00\xFF", 6);
  }
  const auto image = winsim::ContentSource::Create(Content(R"({"kind": "image", "path": ")" +
                                                            (dir.path() / "two.ppm").string() + R"("})"));
  winsim::Image out;
  out.Resize(4, 2);
  image->Render(0, out);
  EXPECT_EQ(out.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(out.At(3, 1), 0xFF0000FFu);

  // A Y4M of two 2x2 frames: mid grey, then white.
  {
    std::ofstream y4m(dir.path() / "v.y4m", std::ios::binary);
    y4m << "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C420jpeg\n";
    y4m << "FRAME\n" << std::string(4, char(126)) << std::string(2, char(128));
    y4m << "FRAME\n" << std::string(4, char(235)) << std::string(2, char(128));
  }
  const auto video = winsim::ContentSource::Create(Content(R"({"kind": "video", "path": ")" +
                                                            (dir.path() / "v.y4m").string() + R"("})"));
  out.Resize(2, 2);
  video->Render(1, out);
  EXPECT_EQ(out.At(1, 1), 0xFFFFFFFFu);
  video->Render(2, out);  // loops
  EXPECT_EQ(out.At(0, 0), 0xFF808080u);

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
  winsim::DesktopState StateAt(int64_t ns) {
    winsim::World::Get().clock().WaitUntil(ns);
    return compositor().State(winsim::World::Get().desktop(), ns);
  }

  testing_support::TestWorld world_;
  const winsim::SceneRect left_{0, 0, 200, 100};
  const winsim::SceneRect right_{200, 0, 400, 100};
};

TEST_F(CompositorTest, ComposesWindowsInZOrderClippedToTheMonitor) {
  winsim::Image picture;
  compositor().Compose(StateAt(0), left_, picture);
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.At(5, 5), winsim::Compositor::kDesktopColor);
  EXPECT_EQ(picture.At(20, 20), 0xFF0000FFu) << "the excluded window leaves the one beneath visible";
  EXPECT_EQ(picture.At(70, 70), 0xFF000000u) << "monitor-only affinity shows black";
  EXPECT_EQ(picture.At(160, 20), 0xFFFF0000u) << "red above blue";
  EXPECT_EQ(picture.At(100, 85), 0xFF0000FFu);
  compositor().Compose(StateAt(0), right_, picture);
  EXPECT_EQ(picture.At(0, 20), 0xFFFF0000u) << "the other half of the red window";
  EXPECT_EQ(picture.At(60, 20), winsim::Compositor::kDesktopColor);
}

TEST_F(CompositorTest, ChangesAreWhatPresentedAndWhatMoved) {
  const auto t0 = StateAt(0);
  const auto t1 = StateAt(100 * kMs);  // red presented (10 fps); blue not yet (4 fps)
  EXPECT_EQ(compositor().Changes(t0, t1, left_), (std::vector<winsim::SceneRect>{{150, 10, 200, 60}}));
  EXPECT_EQ(compositor().Changes(t0, t1, right_), (std::vector<winsim::SceneRect>{{0, 10, 50, 60}}));
  const auto t2 = StateAt(250 * kMs);  // blue presented too
  EXPECT_EQ(compositor().Changes(t1, t2, left_).size(), 2u);
  EXPECT_TRUE(compositor().Changes(t2, t2, left_).empty());
  // The red window moves at 0.5 s: its old and new places changed.
  const auto before = StateAt(499 * kMs);
  const auto after = compositor().State(winsim::World::Get().desktop(), 499 * kMs + 1);
  EXPECT_TRUE(compositor().Changes(before, after, left_).empty());
  const auto moved = StateAt(500 * kMs);
  EXPECT_EQ(compositor().Changes(before, moved, right_),
            (std::vector<winsim::SceneRect>{{0, 10, 50, 60}, {0, 20, 50, 70}}));
}

TEST_F(CompositorTest, NextPresentIsTheEarliestOfTheWindowsOnTheMonitor) {
  EXPECT_EQ(compositor().NextPresentAfter(StateAt(0), left_), 100 * kMs);
  EXPECT_EQ(compositor().NextPresentAfter(StateAt(240 * kMs), left_), 250 * kMs);
  winsim::Scene empty = winsim::ParseScene(R"({"monitors": [{"rect": [0, 0, 200, 100]}]})", "empty");
  testing_support::TestWorld other(empty);
  auto& c = winsim::World::Get().compositor();
  EXPECT_EQ(c.NextPresentAfter(c.State(winsim::World::Get().desktop(), 0), left_), INT64_MAX);
}

}  // namespace
