// mirvane-interp's stream mode, the contract an outside evaluator relies on: raw frames in, the
// M-1 generated frames between each pair out, nothing after the first frame, exit 0 at the end.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ProgramRun.h"

namespace {

using testing_support::ProgramRun;
using testing_support::ProgramRunner;

// A BGRA frame of w x h pixels, every pixel (b, g, r, 255).
std::string Frame(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  std::string frame;
  for (int i = 0; i < w * h; ++i) frame += std::string{char(b), char(g), char(r), char(255)};
  return frame;
}

TEST(MirvaneInterpToolTest, StreamModeWritesTheGeneratedFramesBetweenEachPair) {
  struct Case {
    int frames;
    int multiplier;
  };
  for (const Case c : {Case{1, 2}, Case{3, 3}, Case{2, 2}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames x" + std::to_string(c.multiplier));
    ProgramRunner runner(MIRVANE_INTERP_EXE);
    ProgramRun run;
    run.args = {"--size", "40x24", "--mult", std::to_string(c.multiplier)};
    const std::string still = Frame(40, 24, 30, 120, 200);
    for (int i = 0; i < c.frames; ++i) run.input += still;
    const auto result = runner.Run(run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A still picture gives itself back.
    std::string expected;
    for (int i = 0; i < (c.frames - 1) * (c.multiplier - 1); ++i) expected += still;
    EXPECT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected);
  }
}

TEST(MirvaneInterpToolTest, BadArgumentsAreAUsageError) {
  ProgramRunner runner(MIRVANE_INTERP_EXE);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--size", "40x24"}, {"--size", "40", "--mult", "2"}, {"--size", "40x24", "--mult", "2", "--prec", "8"}}) {
    ProgramRun run;
    run.args = args;
    const auto result = runner.Run(run);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.empty());
  }
}

}  // namespace
