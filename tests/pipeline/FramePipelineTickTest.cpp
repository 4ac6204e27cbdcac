#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/pipeline/PipelineWorld.h"
#include "tests/support/LogCapture.h"
#include "winsim/sim/Faults.h"

namespace pipeline_test {
namespace {

using testing_support::LogCapture;
using winsim::PresentedFrame;

class TickTest : public PipelineWorld {
 protected:
  // x2 for 300 ms of a 30 fps source, with `call` failing its first `times` times.
  void RunX2WithFailingCall(const char* call, HRESULT result, int32_t times) {
    Start(Config(2, 60));
    winsim::World::Get().faults().Add({call, int32_t(result), 0, times, 0, 0.0});
    capture_->AddEvery(10, 300, 1000.0 / 30.0, Update::Fresh);
    RunUntil(300);
  }
};

size_t CountMessages(LogCapture& log, const std::string& message) {
  const auto& m = log.Messages();
  return size_t(std::count(m.begin(), m.end(), message));
}

struct TickResult {
  double startMs;
  bool result;
  size_t presents;
};

// After the hold-off a poll without news is an idle refresh whether the desktop changed elsewhere
// or the source repeated its frame; within it only a repeated frame counts as done.
class StillSourceTest : public PipelineWorld, public ::testing::WithParamInterface<Update> {};

INSTANTIATE_TEST_SUITE_P(OtherUpdatesAndDuplicates, StillSourceTest,
                         ::testing::Values(Update::Other, Update::Duplicate), [](const auto& info) {
                           return std::string(info.param == Update::Other ? "OtherUpdates" : "Duplicates");
                         });

TEST_P(StillSourceTest, IsPresentedAgainAtMostEvery33MsAfterTheHoldOffAndTheRunRestarts) {
  const Update still = GetParam();
  winsim::PresentRecord::Get().SetKeepPixels(true);
  Start(Config(2, 60));
  capture_->Add(10, Update::Fresh);
  capture_->AddEvery(15, 300, 5, still);
  capture_->Add(302, Update::Fresh);

  std::vector<TickResult> ticks;
  while (NowMs() < 320) {
    const double start = NowMs();
    const size_t before = winsim::PresentRecord::Get().Count();
    const bool result = pipeline_->Tick();
    ticks.push_back({start, result, winsim::PresentRecord::Get().Count() - before});
  }
  // Polls after the fresh frame at 10 ms and before 40 ms present nothing.
  size_t holdOffPolls = 0;
  for (const TickResult& t : ticks) {
    if (t.startMs < 12 || t.startMs >= 34) continue;  // the poll from 35 ms on takes the update at 40
    ++holdOffPolls;
    EXPECT_EQ(still == Update::Duplicate, t.result) << "poll at " << t.startMs << " ms";
    EXPECT_EQ(0u, t.presents) << "poll at " << t.startMs << " ms";
  }
  EXPECT_GE(holdOffPolls, 4u);

  const std::vector<PresentedFrame> frames = Presented();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(1u, frames.front().syncInterval);
  EXPECT_EQ(ContentLevel(1), LevelOf(frames.front()));
  std::vector<double> idleTimes;
  for (size_t i = 1; i + 1 < frames.size(); ++i) {
    EXPECT_EQ(0u, frames[i].syncInterval) << "idle presents do not wait for a vertical blank";
    EXPECT_EQ(ContentLevel(1), LevelOf(frames[i]));
    idleTimes.push_back(frames[i].presentedAt * 1000.0);
  }
  ASSERT_GE(idleTimes.size(), 7u);
  EXPECT_NEAR(40.0, idleTimes.front(), 1.0);
  for (size_t i = 1; i < idleTimes.size(); ++i) {
    EXPECT_GE(idleTimes[i] - idleTimes[i - 1], 33.0 - 1e-6);
    EXPECT_LE(idleTimes[i] - idleTimes[i - 1], 40.0);
  }
  // The next fresh frame starts a new run: it goes out at once, not as the head of a burst.
  EXPECT_NEAR(302.0, frames.back().presentedAt * 1000.0, 1.0);
  EXPECT_EQ(ContentLevel(2), LevelOf(frames.back()));
  EXPECT_EQ(0u, pipeline_->interpolatedFrames());
}

TEST_F(TickTest, WithX3TheThirdFreshFrameOfARunBringsThePreviousFrameThenOneThirdThenTwoThirds) {
  winsim::PresentRecord::Get().SetKeepPixels(true);
  Start(Config(3, 60));
  capture_->AddEvery(10, 250, 1000.0 / 15.0, Update::Fresh);  // 15 fps: 45 output fps fit 60 Hz
  RunUntil(260);

  const std::vector<PresentedFrame> frames = Presented();
  ASSERT_EQ(8u, frames.size());
  std::vector<uint32_t> levels;
  for (const PresentedFrame& f : frames) levels.push_back(LevelOf(f));
  // Frame 1 at once; frame 1 again at the head of frame 2's burst; then bursts of three.
  EXPECT_EQ(ContentLevel(1), levels[0]);
  EXPECT_EQ(ContentLevel(1), levels[1]);
  for (uint32_t burst = 0; burst < 2; ++burst) {
    const uint32_t from = ContentLevel(2 + burst);
    const uint32_t to = ContentLevel(3 + burst);
    const uint32_t* l = &levels[2 + 3 * burst];
    EXPECT_EQ(from, l[0]) << "burst " << burst;
    EXPECT_NEAR(from + (to - from) / 3.0, l[1], 2.0) << "burst " << burst;
    EXPECT_NEAR(from + 2.0 * (to - from) / 3.0, l[2], 2.0) << "burst " << burst;
    EXPECT_LT(l[1], l[2]);
  }
  EXPECT_EQ(4u, pipeline_->originalFrames());
  EXPECT_EQ(4u, pipeline_->interpolatedFrames());
  EXPECT_EQ(8u, pipeline_->totalOutputFrames());
}

class TickOn165HzTest : public PipelineWorld {
 protected:
  uint32_t RefreshHz() const override { return 165; }
};

struct BudgetCase {
  uint32_t multiplier;
  double sourceFps;
  std::vector<uint32_t> firstBurst;  // sync intervals
  std::vector<uint32_t> lastBurst;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
  *os << "x" << c.multiplier << " at " << c.sourceFps << " fps";
}

class BudgetTest : public TickOn165HzTest, public ::testing::WithParamInterface<BudgetCase> {};

INSTANTIATE_TEST_SUITE_P(
    MultipliersAndRates, BudgetTest,
    ::testing::Values(BudgetCase{4, 60.0, {0, 0, 0, 1}, {0, 0, 0, 1}},  // 240 fps > 165 Hz × 1.05
                      BudgetCase{3, 60.0, {0, 0, 1}, {0, 0, 1}},        // 180 > 173.25
                      BudgetCase{2, 60.0, {1, 1}, {1, 1}},              // 120 fits
                      // Until a rate is measured, 60 fps is assumed; 4 × 25 fps fits.
                      BudgetCase{4, 25.0, {0, 0, 0, 1}, {1, 1, 1, 1}}),
    [](const auto& info) {
      return "x" + std::to_string(info.param.multiplier) + "At" + std::to_string(int(info.param.sourceFps)) +
             "Fps";
    });

TEST_P(BudgetTest, ABurstBeyondTheRefreshRateWaitsForAVerticalBlankOnlyAtItsLastFrame) {
  const BudgetCase& c = GetParam();
  Start(Config(c.multiplier, 165));
  capture_->AddEvery(5, 1000, 1000.0 / c.sourceFps, Update::Fresh);
  RunUntil(1000);

  const std::vector<PresentedFrame> frames = Presented();
  // The run's first two fresh frames come out alone; every later one as a burst.
  ASSERT_GT(frames.size(), 2 + 2 * c.multiplier);
  ASSERT_EQ(0u, (frames.size() - 2) % c.multiplier);
  auto burst = [&](size_t start) {
    std::vector<uint32_t> intervals;
    for (size_t i = start; i < start + c.multiplier; ++i) intervals.push_back(frames[i].syncInterval);
    return intervals;
  };
  EXPECT_EQ(c.firstBurst, burst(2));
  EXPECT_EQ(c.lastBurst, burst(frames.size() - c.multiplier));
}

class SizeChangeTest : public PipelineWorld, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrameGeneration, SizeChangeTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "FrameGeneration" : "NoFrameGeneration");
                         });

TEST_P(SizeChangeTest, RemakesTheFrameCopiesAndRebuildsTheInterpolatorOnlyWithFrameGeneration) {
  const bool frameGen = GetParam();
  Start(Config(2, 60, frameGen));
  capture_->AddEvery(5, 600, 1000.0 / 30.0, Update::Fresh);
  LogCapture log;
  RunUntil(300);
  const uint64_t generatedBefore = pipeline_->interpolatedFrames();
  capture_->SetSize(48, 32);
  RunUntil(600);

  EXPECT_EQ(frameGen ? 1u : 0u, CountMessages(log, "[INFO]  Pipeline: Init FG 64x36"));
  EXPECT_EQ(frameGen ? 1u : 0u, CountMessages(log, "[INFO]  Pipeline: Init FG 48x32"));
  EXPECT_EQ(frameGen, pipeline_->interpolator().initialized());
  if (frameGen) {
    EXPECT_EQ(48u, pipeline_->interpolator().width());
    EXPECT_EQ(32u, pipeline_->interpolator().height());
    EXPECT_GT(pipeline_->interpolatedFrames(), generatedBefore) << "generation goes on at the new size";
  } else {
    EXPECT_EQ(0u, pipeline_->interpolatedFrames());
    EXPECT_EQ(capture_->content(), pipeline_->totalOutputFrames()) << "every fresh frame shown once";
  }
}

TEST_F(TickTest, AnInterpolatorThatCannotBeBuiltLeavesPassthroughAndIsRetriedAtEachFreshFrame) {
  LogCapture log;
  // Each interpolator build fails at its first sampler, twice.
  RunX2WithFailingCall("ID3D11Device::CreateSamplerState", E_FAIL, 2);

  EXPECT_EQ(3u, CountMessages(log, "[INFO]  Pipeline: Init FG 64x36"));
  EXPECT_EQ(2u, CountMessages(log, "[ERROR] Pipeline: FG init failed, passthrough fallback"));
  EXPECT_TRUE(pipeline_->fgReady());
  // The two frames without an interpolator were shown unchanged; generation followed.
  const std::vector<PresentedFrame> frames = Presented();
  ASSERT_GE(frames.size(), 5u);
  EXPECT_GT(pipeline_->interpolatedFrames(), 0u);
  // Each fresh frame was shown once unchanged: the first two alone, the later ones at the heads of
  // bursts (or, the first of the new run, at once).
  EXPECT_EQ(capture_->content(), pipeline_->originalFrames());
}

TEST_F(TickTest, WithoutFrameCopiesEveryFreshFrameIsPresentedUnchanged) {
  LogCapture log;
  // The two frame copies are the first textures the session makes.
  RunX2WithFailingCall("ID3D11Device::CreateTexture2D", E_OUTOFMEMORY, 2);

  EXPECT_EQ(2u, CountMessages(log, "[WARN]  Pipeline: frame copy 64x36 not created: 0x8007000E"));
  EXPECT_TRUE(pipeline_->fgReady());
  EXPECT_EQ(0u, pipeline_->interpolatedFrames());
  EXPECT_EQ(capture_->content(), pipeline_->totalOutputFrames());
  EXPECT_FALSE(capture_->held());
}

TEST_F(TickTest, ResetPacingStartsANewRunSoThatTheNextFreshFrameGoesOutAtOnce) {
  winsim::PresentRecord::Get().SetKeepPixels(true);
  Start(Config(2, 60));
  capture_->AddEvery(10, 400, 1000.0 / 30.0, Update::Fresh);
  RunUntil(200);
  const float estimate = pipeline_->autoMultiplier().smoothedSourceFps();
  ASSERT_GT(estimate, 0.0f);
  pipeline_->ResetPacing();
  const size_t before = winsim::PresentRecord::Get().Count();
  // As the main loop shows the overlay again: up to four passes until one did something.
  bool ticked = false;
  for (int i = 0; i < 4 && !ticked; ++i) ticked = pipeline_->Tick();
  ASSERT_TRUE(ticked);

  const std::vector<PresentedFrame> frames = Presented();
  ASSERT_EQ(before + 1, frames.size()) << "one present, not a burst";
  EXPECT_EQ(ContentLevel(capture_->content()), LevelOf(frames.back())) << "the new frame, not the held one";
  EXPECT_EQ(estimate, pipeline_->autoMultiplier().smoothedSourceFps());
}

class HdrTickTest : public PipelineWorld {
 protected:
  ColorMode Mode() const override { return ColorMode::HdrScRgb; }
};

TEST_F(HdrTickTest, ScRgbFramesAreCopiedAndGeneratedInTheirOwnFormat) {
  LogCapture log;
  Start(Config(2, 60));
  capture_->AddEvery(10, 300, 1000.0 / 30.0, Update::Fresh);
  RunUntil(300);
  EXPECT_TRUE(log.Has("[INFO]  Pipeline: colorMode = HDR_scRGB"));
  EXPECT_EQ(ColorMode::HdrScRgb, pipeline_->interpolator().colorMode());
  EXPECT_GT(pipeline_->interpolatedFrames(), 0u);
  // The fixture fails the test on any Direct3D rule broken on the way (a copy between formats).
}

}  // namespace
}  // namespace pipeline_test
