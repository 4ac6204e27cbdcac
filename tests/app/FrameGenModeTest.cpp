/*
 * Checks ChooseFrameGenMode, which turns the multiplier and precision options into a mode and asks
 * on the console for whatever they leave open. Answers come from a temporary input file, and the
 * prompts are read back from a second one. The multiplier menu appears only for a negative
 * multiplier. The precision menu appears only when generation is on and the precision is neither
 * 16 nor 32.
 */
#include "app/FrameGenMode.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestWorld.h"

namespace {

struct Outcome {
  FrameGenMode mode;
  std::string shown;
};

// Writes the answers into a temporary file and rewinds it. After the call it rewinds the output
// file and reads back everything the chooser printed.
Outcome Choose(int32_t mult, int32_t prec, const std::string& input) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  std::fputs(input.c_str(), in);
  std::rewind(in);
  Outcome o;
  o.mode = ChooseFrameGenMode(mult, prec, in, out);
  std::rewind(out);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) o.shown.append(buffer, n);
  std::fclose(in);
  std::fclose(out);
  return o;
}

TEST(FrameGenModeTest, ModeFromOptionsAndMenus) {
  testing_support::TestWorld world(testing_support::BasicScene());
  struct Case {
    int32_t mult, prec;
    std::string input;
    uint32_t multiplier;
    bool fg, autoMode, lightweight;
  };
  // Multipliers 0 and 7 both end at 2, and only 0 sets auto mode. Lightweight (FP16) comes from
  // precision 16 or from precision-menu answer 2. The answers -3 then 1 end at multiplier 2 with
  // generation on, and "q" gives 2.
  const Case cases[] = {
      {0, 32, "", 2, true, true, false},
      {1, 16, "", 1, false, false, false},  // OFF: never lightweight, whatever --prec says
      {1, -1, "", 1, false, false, false},
      {2, 16, "", 2, true, false, true},
      {6, 32, "", 6, true, false, false},
      {7, 16, "", 2, true, false, true},
      {3, -1, "2\n", 3, true, false, true},
      {3, 2, "1\n", 3, true, false, false},
      {3, 2, "3\n", 3, true, false, false},  // only 2 picks FP16
      {-1, -1, "4\n2\n", 4, true, false, true},
      {-1, -1, "0\n2\n", 2, true, true, true},
      {-1, -1, "1\n", 1, false, false, false},
      {-1, -1, "-3\n1\n", 2, true, false, false},
      {-1, 16, "q\n", 2, true, false, true},
      {-1, -1, "q\n", 2, true, false, false},
  };
  for (const auto& c : cases) {
    const Outcome o = Choose(c.mult, c.prec, c.input);
    const std::string label = std::to_string(c.mult) + "/" + std::to_string(c.prec) + "/" + c.input;
    EXPECT_EQ(o.mode.multiplier, c.multiplier) << label;
    EXPECT_EQ(o.mode.fgEnabled, c.fg) << label;
    EXPECT_EQ(o.mode.autoMode, c.autoMode) << label;
    EXPECT_EQ(o.mode.lightweight, c.lightweight) << label;
    EXPECT_EQ(o.shown.find("Frame Generation Multiplier") != std::string::npos, c.mult < 0) << label;
    const bool precisionAsked = c.fg && c.prec != 16 && c.prec != 32;
    EXPECT_EQ(o.shown.find("Shader Precision") != std::string::npos, precisionAsked) << label;
  }
}

}  // namespace
