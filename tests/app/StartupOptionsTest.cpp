/*
 * Tests command-line parsing into startup options, the rule by which those options change the
 * display settings in AppGlobals, and recovery of the program's arguments from the simulated
 * Windows command line.
 */
#include "app/StartupOptions.h"

#include "app/AppGlobals.h"

#include <gtest/gtest.h>

#include "tests/support/TestWorld.h"
#include "winsim/sim/World.h"

namespace {

// Long and short spellings fill the same fields; absent numbers stay -1 and the target stays
// empty.
TEST(StartupOptionsTest, ParsesEachOptionAndItsShortForm) {
  const auto o = ParseStartupOptions({"prog", "--hwnd", "4660", "-t", "emu.exe", "-m", "3", "-p", "16", "--osd",
                                      "0", "--low-latency", "1"});
  EXPECT_EQ(o.hwnd, 4660);
  EXPECT_EQ(o.target, "emu.exe");
  EXPECT_EQ(o.mult, 3);
  EXPECT_EQ(o.prec, 16);
  EXPECT_EQ(o.osd, 0);
  EXPECT_EQ(o.lowLatency, 1);

  const auto defaults = ParseStartupOptions({"prog"});
  EXPECT_EQ(defaults.hwnd, 0);
  EXPECT_FALSE(defaults.target);
  EXPECT_EQ(defaults.mult, -1);
  EXPECT_EQ(defaults.prec, -1);
  EXPECT_EQ(defaults.osd, -1);
  EXPECT_EQ(defaults.lowLatency, -1);
}

TEST(StartupOptionsTest, SkipsUnknownArgumentsAndOptionsWithoutValue) {
  struct Case {
    std::vector<std::string> args;
    int32_t mult;
    int32_t prec;
  };
  // A value is simply the next argument, so "--mult --prec 16" reads "--prec" as 0, and "16" is
  // then skipped as an unknown argument; a trailing option without a value is ignored.
  const Case cases[] = {
      {{"prog", "--mult", "4", "--mult", "5"}, 5, -1},           // later wins
      {{"prog", "stray", "--mult", "4"}, 4, -1},                 // unknown skipped alone
      {{"prog", "--Mult", "4"}, -1, -1},                         // case-sensitive
      {{"prog", "--prec", "32", "--mult"}, -1, 32},              // last option has no value
      {{"prog", "--mult", "--prec", "16"}, 0, -1},  // a value is just the next argument: "--prec" -> 0
      {{"--mult", "3"}, -1, -1},                                 // the program name is never scanned
  };
  for (const auto& c : cases) {
    const auto o = ParseStartupOptions(c.args);
    EXPECT_EQ(o.mult, c.mult) << c.args.size();
    EXPECT_EQ(o.prec, c.prec) << c.args.size();
  }
}

TEST(StartupOptionsTest, DisplaySettingsChangeOnlyForZeroOrOne) {
  struct Case {
    const char* osd;
    const char* lowLatency;
    bool osdEnabled;
    bool lowLatencyRequested;
  };
  // Only "0" and "1" change a setting; "x" and "yes" have no digits and read as 0, which turns the
  // overlay off and leaves low latency off.
  const Case cases[] = {
      {"0", "1", false, true},
      {"1", "0", true, false},
      {"5", "2", true, false},  // other values keep the defaults
      {"-1", "-1", true, false},
      {"x", "yes", false, false},  // read the C way: no digits is 0
  };
  for (const auto& c : cases) {
    AppGlobals globals;
    ApplyStartupSettings(ParseStartupOptions({"prog", "--osd", c.osd, "--low-latency", c.lowLatency}), globals);
    EXPECT_EQ(globals.osdEnabled, c.osdEnabled) << c.osd;
    EXPECT_EQ(globals.lowLatencyRequested, c.lowLatencyRequested) << c.lowLatency;
  }
}

TEST(StartupOptionsTest, ProgramArgumentsComeBackFromTheWindowsCommandLine) {
  winsim::Scene scene = testing_support::BasicScene();
  testing_support::TempDir dir;
  winsim::WorldOptions options;
  options.simRoot = dir.path();
  options.exePath = "/opt/mirvane/MirvaneFG";
  // Spaces, embedded quotes, a trailing backslash, an empty argument and non-ASCII text must all
  // survive quoting into one command line and splitting it again.
  options.args = {"--target", "Emu Player.exe", "say \"hi\"", "C:\\dir\\", "", "Jürgen"};
  winsim::World::Start(scene, options);
  const auto args = ProgramArguments();
  winsim::World::Stop();
  ASSERT_EQ(args.size(), 7u);
  // The host executable path comes back as the Z: drive path with ".exe" added.
  EXPECT_EQ(args[0], "Z:\\opt\\mirvane\\MirvaneFG.exe");
  for (size_t i = 0; i < options.args.size(); ++i) EXPECT_EQ(args[i + 1], options.args[i]);
}

}  // namespace
