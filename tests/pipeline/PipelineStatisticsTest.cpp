/*
 * Tests what the pipeline logs at init and shutdown, and what it publishes each second over the
 * statistics pipe. Most tests drive a pipeline through the PipelineWorld fixture with `Start` and
 * `RunUntil`, then compare logged lines exactly or read counters. `QueryStatsPipe` reads the pipe
 * as a host would: it connects to the pipe named after this process, sends one encoded request and
 * reads one fixed-size reply. `PublishedStatsTest` starts the `StatsIpc` server before each run
 * and stops it before the fixture is torn down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "diag/StatsIpc.h"
#include "tests/pipeline/PipelineWorld.h"
#include "tests/support/LogCapture.h"

namespace pipeline_test {
namespace {

using testing_support::LogCapture;

// Formats one number into a 64-character buffer, which snprintf truncates if needed. For example,
// "%.1f" turns 66.666 into "66.7", and "%.0f" turns 119.6 into "120".
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// The record the statistics pipe serves now, read as a host reads it.
std::optional<StatsRecord> QueryStatsPipe() {
  // The pipe name is built from this process's id, so the client reaches the server running in
  // this same test process.
  wchar_t name[stats_pipe::kNameCapacity];
  stats_pipe::FormatName(name, GetCurrentProcessId());
  // The server may be between two pipe instances for a moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Connection attempts repeat every 5 ms for up to 10 s, because CreateFileW fails while the
  // server is between pipe instances.
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (pipe == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < deadline) {
    pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  const stats_pipe::Request request = stats_pipe::EncodeRequest();
  DWORD written = 0;
  WriteFile(pipe, request.data(), DWORD(request.size()), &written, nullptr);
  stats_pipe::Reply reply{};
  size_t total = 0;
  DWORD got = 0;
  // ReadFile may return fewer bytes than asked for, so reading goes on until the reply buffer is
  // full. The loop stops early if a read fails or returns zero bytes.
  while (total < reply.size() &&
         ReadFile(pipe, reply.data() + total, DWORD(reply.size() - total), &got, nullptr) && got != 0) {
    total += got;
  }
  CloseHandle(pipe);
  // A short reply yields nullopt rather than decoding a partly filled buffer.
  if (total != reply.size()) return std::nullopt;
  return stats_pipe::DecodeReply(reply);
}

using PipelineLogTest = PipelineWorld;

TEST_F(PipelineLogTest, InitNamesTheColourModeAndEitherTheAutoBaseOrTheFixedMultiplier) {
  struct Case {
    bool withCapture;
    PipelineConfig config;
    std::vector<std::string> expected;
  } const cases[] = {
      {false,
       Config(2, 60, false),
       {"[INFO]  Pipeline: colorMode = SDR", "[INFO]  Pipeline: multiplier=x2 frameGen=OFF monitorHz=60"}},
      {true,
       Config(4, 144),
       {"[INFO]  Pipeline: colorMode = SDR", "[INFO]  Pipeline: multiplier=x4 frameGen=ON monitorHz=144"}},
      {true,
       Config(3, 240, true, true),
       {"[INFO]  Pipeline: colorMode = SDR", "[INFO]  Pipeline: AUTO mode (base=x3) monitorHz=240"}},
  };
  // Each case builds its own pipeline and calls Init directly, so the captured log holds only
  // Init's lines. The first case passes no capture source and turns frame generation off.
  for (const auto& c : cases) {
    FramePipeline pipeline;
    LogCapture log;
    ASSERT_TRUE(
        pipeline.Init(device_.Get(), c.withCapture ? capture_.get() : nullptr, &presenter_, c.config));
    EXPECT_EQ(c.expected, log.Messages());
    EXPECT_EQ(c.config.multiplier, pipeline.currentMultiplier());
    // The monitor rate passed in the config is also the rate the statistics report.
    EXPECT_EQ(c.config.monitorHz, pipeline.statsHz);
  }
}

// Once the interpolator is ready for a size, a second InitFG for the same size returns true and
// logs nothing.
TEST_F(PipelineLogTest, InitFGForTheSizeItIsReadyForLogsNothing) {
  Start(Config(2, 60));
  ASSERT_TRUE(pipeline_->InitFG(kWidth, kHeight));
  LogCapture log;
  EXPECT_TRUE(pipeline_->InitFG(kWidth, kHeight));
  EXPECT_TRUE(log.Messages().empty());
}

// Shutting down before any present writes no report, and Tick returns false afterwards. The
// capture is also left without a held frame.
TEST_F(PipelineLogTest, ASessionThatNeverPresentedLogsNoStatisticsAndStopsTicking) {
  Start(Config(2, 60));
  capture_->AddEvery(5, 100, 10, Update::Fresh);
  LogCapture log;
  pipeline_->Shutdown();
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_FALSE(pipeline_->Tick());
  EXPECT_FALSE(capture_->held());
}

struct ReportCase {
  const char* name;
  uint32_t multiplier;
  bool autoMode;
  uint32_t monitorHz;
  double sourceFps;
  uint32_t reported;  // the multiplier the report names
  const char* expectedShare;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ShutdownReportTest : public PipelineWorld, public ::testing::WithParamInterface<ReportCase> {
 protected:
  uint32_t RefreshHz() const override { return GetParam().monitorHz; }
};

// The expected share is the generated part of each burst. For x3 it is 2/3, shown as 66.7.
// Passthrough gives 0.0. AUTO on 240 Hz at 50 fps ends at x4, so 3/4 gives 75.0.
INSTANTIATE_TEST_SUITE_P(Multipliers, ShutdownReportTest,
                         ::testing::Values(ReportCase{"x3", 3, false, 60, 15.0, 3, "66.7"},
                                           ReportCase{"passthrough", 1, false, 60, 30.0, 1, "0.0"},
                                           // AUTO reports the multiplier it ended with, not its base.
                                           ReportCase{"auto", 2, true, 240, 50.0, 4, "75.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShutdownReportTest, ReportsTheSharesOfOriginalAndGeneratedFramesOnceAndForTheMultiplierInForce) {
  const ReportCase& c = GetParam();
  Start(Config(c.multiplier, c.monitorHz, true, c.autoMode));
  capture_->AddEvery(5, 1500, 1000.0 / c.sourceFps, Update::Fresh);
  RunUntil(1500);
  const uint64_t total = pipeline_->totalOutputFrames();
  const uint64_t original = pipeline_->originalFrames();
  const uint64_t generated = pipeline_->interpolatedFrames();
  ASSERT_GT(total, 0u);
  ASSERT_EQ(total, original + generated);
  // Frames are generated exactly when the multiplier is above 1.
  EXPECT_EQ(c.multiplier == 1, generated == 0);

  std::vector<std::string> expected = {"[INFO]  === FramePipeline Statistics ==="};
  if (c.autoMode)
    expected.push_back("[INFO]    Mode                     : AUTO (final x" + std::to_string(c.reported) +
                       ")");
  // The same rounded share appears in both the interpolated line and the theoretical ratio line.
  const std::string generatedShare = Format("%.1f", double(generated) * 100.0 / double(total));
  expected.push_back("[INFO]    Total output frames      : " + std::to_string(total));
  expected.push_back("[INFO]    Original frames          : " + std::to_string(original) + "  (" +
                     Format("%.1f", double(original) * 100.0 / double(total)) + "%)");
  expected.push_back("[INFO]    Interpolated frames      : " + std::to_string(generated) + "  (" +
                     generatedShare + "%)");
  expected.push_back("[INFO]    Theoretical interp ratio : " + generatedShare + "%  (x" +
                     std::to_string(c.reported) + " mode expects " + c.expectedShare + "%)");
  expected.push_back("[INFO]  ================================");
  {
    LogCapture log;
    pipeline_->Shutdown();
    std::vector<std::string> report;
    // Lines that mention the interpolator are dropped, so only the report lines are compared.
    for (const std::string& m : log.Messages()) {
      if (m.find("FGInterpolator") == std::string::npos && m.find("FG:") == std::string::npos)
        report.push_back(m);
    }
    EXPECT_EQ(expected, report);
  }
  // A second Shutdown logs nothing, so the report is written only once.
  LogCapture again;
  pipeline_->Shutdown();
  EXPECT_TRUE(again.Messages().empty());
  EXPECT_EQ(total, pipeline_->totalOutputFrames()) << "counters outlive the shutdown";
}

// The statistics server of the session, serving what the pipeline publishes.
class PublishedStatsTest : public PipelineWorld, public ::testing::WithParamInterface<bool> {
 protected:
  // The server runs before `Start`, so the pipeline publishes to a live server. It is stopped
  // before the fixture tears the pipeline world down.
  void SetUp() override {
    PipelineWorld::SetUp();
    ASSERT_TRUE(StatsIpc::Instance().Start());
  }
  void TearDown() override {
    StatsIpc::Instance().Stop();
    PipelineWorld::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrameGeneration, PublishedStatsTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "FrameGeneration" : "Passthrough");
                         });

TEST_P(PublishedStatsTest, OnlySecondsOfFrameGenerationAreSummedButEverySecondIsPublished) {
  const bool frameGen = GetParam();
  // A monitor rate no other test publishes, so that the record read back is this run's.
  Start(Config(2, 75, frameGen));
  capture_->AddEvery(5, 2600, 1000.0 / 60.0, Update::Fresh);
  RunUntil(2600);

  // With frame generation each second adds to the sums. 2600 ms of a 60 fps source gives at least
  // two seconds, averaging about 60 source fps and about 120 output fps at x2.
  if (frameGen) {
    ASSERT_GE(pipeline_->statsSeconds, 2u);
    EXPECT_NEAR(60.0, pipeline_->srcFpsSum / pipeline_->statsSeconds, 2.0);
    EXPECT_NEAR(120.0, pipeline_->outFpsSum / pipeline_->statsSeconds, 6.0);
  } else {
    EXPECT_EQ(0u, pipeline_->statsSeconds);
    EXPECT_EQ(0.0, pipeline_->srcFpsSum);
    EXPECT_EQ(0.0, pipeline_->outFpsSum);
  }
  const std::optional<StatsRecord> served = QueryStatsPipe();
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(75u, served->hz);
  EXPECT_EQ(pipeline_->statsSeconds, served->seconds);
  // The server carries the sums scaled by 100 and rounded to the nearest integer. For example, a
  // sum of 120.456 becomes 12045.6 + 0.5, which is served as 12046.
  EXPECT_EQ(uint32_t(pipeline_->srcFpsSum * 100.0 + 0.5), served->srcFpsSumX100);
  EXPECT_EQ(uint32_t(pipeline_->outFpsSum * 100.0 + 0.5), served->outFpsSumX100);

  // The display shows the rate the user sees: the output rate while frames are generated.
  EXPECT_EQ("", pipeline_->BuildOsdText());
  gApp.osdEnabled = true;
  // With frame generation the overlay shows the output rate, and without it the capture rate.
  // Either is rounded to a whole number.
  const float shown = frameGen ? pipeline_->outputFps() : pipeline_->captureFps();
  EXPECT_EQ(Format("%.0f", shown), pipeline_->BuildOsdText());
  EXPECT_NEAR(frameGen ? 120.0 : 60.0, shown, 6.0);
}

}  // namespace
}  // namespace pipeline_test
