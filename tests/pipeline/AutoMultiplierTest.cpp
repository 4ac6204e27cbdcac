#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/AutoMultiplier.h"
#include "pipeline/QpcTimer.h"

namespace {

// Feeds fresh frames to an AutoMultiplier on a performance-counter time line of its own.
class FrameFeed {
 public:
  explicit FrameFeed(AutoMultiplier& target) : target_(target) {}
  // Fresh frames of a `fps` source for `seconds`, each standing for `frames` source frames.
  void Run(double fps, double seconds, bool autoMode, uint32_t monitorHz, uint32_t frames = 1,
           float captureFps = 0) {
    for (double t = 0; t < seconds; t += 1.0 / fps) Frame(1.0 / fps, autoMode, monitorHz, frames, captureFps);
  }
  void Frame(double gapSeconds, bool autoMode, uint32_t monitorHz, uint32_t frames = 1,
             float captureFps = 0) {
    qpc_ += int64_t(std::llround(gapSeconds * double(QpcFrequency())));
    target_.OnFreshFrame(qpc_, frames, captureFps, autoMode, monitorHz);
  }
  double Seconds() const { return double(qpc_) / double(QpcFrequency()); }

 private:
  AutoMultiplier& target_;
  int64_t qpc_ = 1'000'000;
};

struct LookupCase {
  uint32_t monitorHz;
  float sourceFps;
  uint32_t base;
  uint32_t expected;
};

TEST(AutoMultiplierTest, LookupPicksTheRefreshColumnAndRateRowAndNeverGoesBelowTheBase) {
  const LookupCase cases[] = {
      {60, 50.0f, 2, 2},     // a 60 Hz monitor always gets x2 ...
      {60, 50.0f, 4, 4},     // ... raised to the base
      {240, 50.0f, 2, 4},    //
      {240, 72.4f, 2, 3},    // rounds to 72: row "75"
      {240, 70.4f, 2, 4},    // rounds to 70: row "70"
      {165, 72.0f, 2, 2},    //
      {165, 67.0f, 2, 3},    //
      {164, 50.0f, 2, 3},    // between columns: the column at or below the rate (160)
      {30, 50.0f, 2, 2},     // below the first column: the first column
      {1000, 110.0f, 2, 3},  // beyond the last column: the last column (300)
      {240, 0.0f, 2, 2},     // no rate, or a negative one: the first row
      {240, -8.0f, 2, 2},    //
      {240, 1e12f, 2, 2},    // beyond 32 bits: the catch-all row
      {240, std::numeric_limits<float>::quiet_NaN(), 2, 2},
      {60, 50.0f, 9, 6},  // clamped to 1-6
      {60, 50.0f, 0, 2},  //
  };
  for (const LookupCase& c : cases) {
    AutoMultiplier autoMultiplier;
    autoMultiplier.Reset(c.base);
    EXPECT_EQ(c.expected, autoMultiplier.ChooseAutoMultiplier(c.sourceFps, c.monitorHz))
        << c.monitorHz << " Hz, " << c.sourceFps << " fps, base " << c.base;
  }
}

struct RateCase {
  const char* name;
  double fps;
  uint32_t framesPerFresh;
  float captureFps;
  float expectedFps;
};

TEST(AutoMultiplierTest, EstimateFollowsTheGapsBetweenFreshFrames) {
  const RateCase cases[] = {
      {"steady 50 fps", 50.0, 1, 0.0f, 50.0f},
      {"every fresh frame stands for two", 50.0, 2, 0.0f, 100.0f},
      {"capped by the capture rate", 100.0, 1, 40.0f, 60.0f},
      {"a capture rate of 5 or less is no cap", 100.0, 1, 5.0f, 100.0f},
  };
  for (const RateCase& c : cases) {
    AutoMultiplier autoMultiplier;
    autoMultiplier.Reset(2);
    FrameFeed(autoMultiplier).Run(c.fps, 2.0, false, 240, c.framesPerFresh, c.captureFps);
    ASSERT_TRUE(autoMultiplier.haveSmoothed()) << c.name;
    EXPECT_NEAR(c.expectedFps, autoMultiplier.smoothedSourceFps(), 0.5) << c.name;
    EXPECT_EQ(2u, autoMultiplier.currentMultiplier()) << c.name << ": no decision outside AUTO";
  }
}

TEST(AutoMultiplierTest, SharpDropsAreFollowedFastAndRisesSlowly) {
  struct Case {
    double seedFps, nextFps;
    float expected;
  } const cases[] = {
      {100.0, 50.0, 0.4f * 100.0f + 0.6f * 50.0f},    // below 60 % of the estimate
      {100.0, 70.0, 0.85f * 100.0f + 0.15f * 70.0f},  // a mild drop
      {50.0, 100.0, 0.85f * 50.0f + 0.15f * 100.0f},  // a rise
  };
  for (const auto& c : cases) {
    AutoMultiplier autoMultiplier;
    autoMultiplier.Reset(2);
    FrameFeed feed(autoMultiplier);
    // The first sample seeds the estimate; the estimate moves when the second one completes.
    feed.Frame(0.0, false, 240);
    while (!autoMultiplier.haveSmoothed()) feed.Frame(1.0 / c.seedFps, false, 240);
    ASSERT_NEAR(c.seedFps, autoMultiplier.smoothedSourceFps(), 0.01);
    const float seeded = autoMultiplier.smoothedSourceFps();
    while (autoMultiplier.smoothedSourceFps() == seeded) feed.Frame(1.0 / c.nextFps, false, 240);
    EXPECT_NEAR(c.expected, autoMultiplier.smoothedSourceFps(), 0.01) << c.seedFps << " then " << c.nextFps;
  }
}

TEST(AutoMultiplierTest, StallsAndBurstsAddNothingToTheSample) {
  AutoMultiplier autoMultiplier;
  autoMultiplier.Reset(2);
  FrameFeed feed(autoMultiplier);
  feed.Frame(0.0, false, 240);
  for (int i = 0; i < 3; ++i) feed.Frame(0.02, false, 240);  // 60 ms of a 50 fps source
  feed.Frame(0.5, false, 240);                               // a stall
  feed.Frame(0.0005, false, 240);                            // two frames at once
  feed.Frame(0.101, false, 240);                             // just too long
  feed.Frame(0.02, false, 240);
  EXPECT_FALSE(autoMultiplier.haveSmoothed());
  for (int i = 0; i < 2; ++i) feed.Frame(0.02, false, 240);  // the sample reaches 100 ms
  ASSERT_TRUE(autoMultiplier.haveSmoothed());
  EXPECT_NEAR(50.0f, autoMultiplier.smoothedSourceFps(), 0.01);
}

TEST(AutoMultiplierTest, AfterForgetLastFrameTheNextGapIsNotMeasured) {
  AutoMultiplier autoMultiplier;
  autoMultiplier.Reset(2);
  FrameFeed feed(autoMultiplier);
  feed.Frame(0.0, false, 240);
  for (int i = 0; i < 4; ++i) feed.Frame(0.02, false, 240);
  autoMultiplier.ForgetLastFrame();
  feed.Frame(0.05, false, 240);  // measured, it would complete the sample
  EXPECT_FALSE(autoMultiplier.haveSmoothed());
  for (int i = 0; i < 2; ++i) feed.Frame(0.02, false, 240);
  ASSERT_TRUE(autoMultiplier.haveSmoothed());
  EXPECT_NEAR(50.0f, autoMultiplier.smoothedSourceFps(), 0.01);
}

struct SwitchCase {
  uint32_t monitorHz;
  double fps;
  uint32_t expected;
};

TEST(AutoMultiplierTest, AutoSettlesOnTheTableValueForASteadySource) {
  const SwitchCase cases[] = {
      {240, 50.0, 4}, {240, 72.4, 3}, {165, 60.0, 3}, {60, 50.0, 2}, {300, 110.0, 3},
  };
  for (const SwitchCase& c : cases) {
    AutoMultiplier autoMultiplier;
    autoMultiplier.Reset(2);
    FrameFeed(autoMultiplier).Run(c.fps, 3.0, true, c.monitorHz);
    EXPECT_EQ(c.expected, autoMultiplier.currentMultiplier()) << c.monitorHz << " Hz, " << c.fps << " fps";
  }
}

TEST(AutoMultiplierTest, ASwitchWaitsForHalfASecondOfAgreeingSamples) {
  AutoMultiplier autoMultiplier;
  autoMultiplier.Reset(2);
  FrameFeed feed(autoMultiplier);
  double proposedAt = -1.0;
  while (autoMultiplier.currentMultiplier() == 2 && feed.Seconds() < 10.0) {
    feed.Frame(0.02, true, 240);
    if (proposedAt < 0 && autoMultiplier.pendingMultiplier() == 4) proposedAt = feed.Seconds();
  }
  ASSERT_GE(proposedAt, 0.0);
  EXPECT_EQ(4u, autoMultiplier.currentMultiplier());
  // Samples complete every 100 ms: the first that finds the candidate 500 ms old switches.
  EXPECT_GE(feed.Seconds() - proposedAt, 0.5 - 1e-6);
  EXPECT_LT(feed.Seconds() - proposedAt, 0.62);
}

TEST(AutoMultiplierTest, HysteresisKeepsX3At72FpsOn165HzAndSwitchesTo2At80) {
  AutoMultiplier autoMultiplier;
  autoMultiplier.Reset(2);
  FrameFeed feed(autoMultiplier);
  feed.Run(60.0, 3.0, true, 165);
  ASSERT_EQ(3u, autoMultiplier.currentMultiplier());

  // At 72 fps the table says x2, but 67 fps still says x3: nothing changes, nothing waits.
  feed.Run(72.0, 20.0, true, 165);
  ASSERT_NEAR(72.0f, autoMultiplier.smoothedSourceFps(), 0.1);
  EXPECT_EQ(3u, autoMultiplier.currentMultiplier());
  EXPECT_EQ(0u, autoMultiplier.pendingMultiplier());

  // At 80 fps both probes say x2, and the switch follows half a second of agreeing samples.
  double proposedAt = -1.0;
  while (autoMultiplier.currentMultiplier() == 3 && feed.Seconds() < 100.0) {
    feed.Frame(1.0 / 80.0, true, 165);
    if (proposedAt < 0 && autoMultiplier.pendingMultiplier() == 2) proposedAt = feed.Seconds();
  }
  EXPECT_EQ(2u, autoMultiplier.currentMultiplier());
  ASSERT_GE(proposedAt, 0.0);
  EXPECT_GE(feed.Seconds() - proposedAt, 0.5 - 1e-6);
  EXPECT_GE(autoMultiplier.smoothedSourceFps(), 75.5f);
}

}  // namespace
