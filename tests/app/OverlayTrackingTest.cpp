// The main loop keeping the overlay over its target, seen the way the user sees it: when the
// overlay is on screen, where it is, and what the display showed, over whole sessions on the
// virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "tests/app/SessionWorld.h"
#include "tests/support/LogCapture.h"
#include "winsim/sim/PresentRecord.h"

using session_test::Event;
using session_test::EmulatorScene;
using session_test::kBrowser;
using session_test::kPlayer;
using session_test::kTarget;
using session_test::kTargetRect;
using session_test::OverlaySample;
using session_test::OverlayWatch;
using session_test::RunSession;
using testing_support::TestWorld;

namespace {

// One pass of the loop while the overlay is shown: a capture poll (up to 16 ms) and a present
// (up to a refresh), with room for the frame that was already on its way.
constexpr double kPass = 0.040;
// Polling while the target moves and while it is in the background.
constexpr double kMovingPoll = 0.008;
constexpr double kBackgroundPoll = 0.100;
constexpr double kSettle = 0.120;

std::vector<winsim::PresentedFrame> FramesBetween(double from, double to) {
  std::vector<winsim::PresentedFrame> frames;
  for (const auto& f : winsim::PresentRecord::Get().Frames()) {
    if (f.presentedAt > from && f.presentedAt < to) frames.push_back(f);
  }
  return frames;
}

bool HiddenThroughout(const OverlayWatch& watch, double from, double to) {
  for (const auto& s : watch.samples()) {
    if (s.at >= from && s.at < to && s.visible) return false;
  }
  return true;
}

class OverlayTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::PresentRecord::Get().Clear(); }

  // Runs the session on `scene` and returns its code; the log is kept quiet.
  int Run(const winsim::Scene& scene) {
    world_ = std::make_unique<TestWorld>(scene);
    watch_ = std::make_unique<OverlayWatch>();
    testing_support::LogCapture log;
    const int code = RunSession();
    log_ = log.Messages();
    return code;
  }

  std::unique_ptr<TestWorld> world_;
  std::unique_ptr<OverlayWatch> watch_;
  std::vector<std::string> log_;
};

TEST_F(OverlayTrackingTest, DraggedTargetHidesTheOverlayUntilItHasBeenStill120Ms) {
  winsim::Scene scene = EmulatorScene(1.0);
  // A drag in steps of 30 ms that ends larger than it started.
  const std::vector<winsim::SceneRect> steps = {
      {210, 100, 370, 220}, {225, 104, 385, 224}, {240, 110, 410, 240}, {250, 116, 430, 256}, {260, 120, 460, 270}};
  const double firstMove = 0.40;
  const double lastMove = firstMove + 0.030 * double(steps.size() - 1);
  for (size_t i = 0; i < steps.size(); ++i) scene.timeline.push_back(Event(firstMove + 0.030 * double(i), "moveWindow", kTarget, steps[i]));
  ASSERT_EQ(Run(scene), 0) << testing::PrintToString(log_);
  const OverlayWatch& watch = *watch_;

  EXPECT_TRUE(watch.At(firstMove - 0.001).visible);
  const OverlaySample* hidden = watch.FirstWith(false, firstMove);
  ASSERT_NE(hidden, nullptr);
  EXPECT_LE(hidden->at, firstMove + kPass) << "hidden at the first changed rectangle";
  const OverlaySample* shown = watch.FirstWith(true, hidden->at);
  ASSERT_NE(shown, nullptr);
  EXPECT_GE(shown->at, lastMove + kSettle);
  EXPECT_LE(shown->at, lastMove + kSettle + kMovingPoll + kPass);
  EXPECT_EQ(shown->rect, steps.back()) << "shown at the new place";
  EXPECT_EQ(watch.At(lastMove + 0.050).rect, kTargetRect) << "not moved while the target moves";

  // While the target moves the loop only polls its frame, every 8 ms.
  const double pollFrom = firstMove + 0.050;
  const double pollTo = lastMove + 0.100;
  EXPECT_NEAR(double(watch.At(pollTo).frameReads - watch.At(pollFrom).frameReads), (pollTo - pollFrom) / kMovingPoll, 1.0);
  EXPECT_TRUE(FramesBetween(hidden->at, lastMove + kSettle).empty()) << "nothing presented while hidden";

  // The presenter follows the new size: every frame before the drag is 160x120, every one after it
  // 200x150.
  const auto before = FramesBetween(0.0, firstMove);
  const auto after = FramesBetween(shown->at, 1.0);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  for (const auto& f : before) EXPECT_EQ(f.width * 1000 + f.height, 160u * 1000 + 120u) << f.presentedAt;
  for (const auto& f : after) EXPECT_EQ(f.width * 1000 + f.height, 200u * 1000 + 150u) << f.presentedAt;
}

TEST_F(OverlayTrackingTest, TargetInTheBackgroundHidesTheOverlayAndPollsEvery100Ms) {
  winsim::Scene scene = EmulatorScene(1.2);
  const double away = 0.40;
  const double back = 0.83;
  scene.timeline.push_back(Event(away, "setForeground", kBrowser));
  scene.timeline.push_back(Event(back, "setForeground", kTarget));
  ASSERT_EQ(Run(scene), 0) << testing::PrintToString(log_);
  const OverlayWatch& watch = *watch_;

  EXPECT_TRUE(watch.At(away - 0.001).visible);
  const OverlaySample* hidden = watch.FirstWith(false, away);
  ASSERT_NE(hidden, nullptr);
  EXPECT_LE(hidden->at, away + kPass) << "hidden within one pass";
  EXPECT_TRUE(HiddenThroughout(watch, hidden->at, back));
  // One look at the target every 100 ms: two in any 200 ms.
  EXPECT_EQ(watch.At(0.65).frameReads - watch.At(0.45).frameReads, 2u);
  const OverlaySample* shown = watch.FirstWith(true, hidden->at);
  ASSERT_NE(shown, nullptr);
  EXPECT_GT(shown->at, back);
  EXPECT_LE(shown->at, back + kBackgroundPoll + kPass);
  EXPECT_TRUE(FramesBetween(hidden->at, back).empty()) << "nothing presented in the background";
  EXPECT_FALSE(FramesBetween(shown->at, 1.2).empty());
}

TEST_F(OverlayTrackingTest, PinnedOverlayStaysOverOtherProgramsAndIsRaisedWhenTheForegroundChanges) {
  winsim::Scene scene = EmulatorScene(1.2);
  // The host pins the overlay (message 0x403, wParam 1), then the user goes to two other programs.
  winsim::SceneEvent pin = Event(0.30, "postToOverlay", nullptr);
  pin.message = 0x403;
  pin.wParam = 1;
  scene.timeline.push_back(pin);
  scene.timeline.push_back(Event(0.50, "setForeground", kBrowser));
  scene.timeline.push_back(Event(0.80, "setForeground", kPlayer));
  ASSERT_EQ(Run(scene), 0) << testing::PrintToString(log_);
  const OverlayWatch& watch = *watch_;

  for (const auto& s : watch.samples()) {
    EXPECT_TRUE(s.visible || s.at < 0.05 || s.at >= 1.2) << "hidden at " << s.at;
  }
  // Raised once for each change of the foreground window, not on every pass.
  EXPECT_EQ(watch.At(0.799).setWindowPos - watch.At(0.50).setWindowPos, 1u);
  EXPECT_EQ(watch.At(1.199).setWindowPos - watch.At(0.80).setWindowPos, 1u);
  // And it keeps showing the game: 30 fresh frames a second.
  EXPECT_GE(FramesBetween(0.50, 1.2).size(), 18u);
}

}  // namespace
