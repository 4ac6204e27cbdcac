// Choosing the target window from the console list or by process name, on a desktop with the
// kinds of windows that must and must not be offered.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/ProgramRun.h"

using testing_support::LogMessages;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ProgramRunner;
using testing_support::ReadFileText;

namespace {

// Every Run reads window-choice.json again, because a default argument is evaluated on each call.
// The scene is taken by value and moved into the run.
class WindowChoiceTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "",
                    std::string scene = ReadFileText(MIRVANEFG_SCENES_DIR "/window-choice.json")) {
    ProgramRun run;
    run.sceneJson = std::move(scene);
    run.args = args;
    run.input = input;
    return runner_.Run(run);
  }

  ProgramRunner runner_{MIRVANEFG_EXE};
};

// The 200-pixel rule drops only untitled windows: "Narrow Tool" stays at 150 wide, and the
// untitled 400x300 canvas is shown as "(no title)". Entries are numbered from 1 in enumeration
// order.
TEST_F(WindowChoiceTest, ListShowsVisibleWindowsWorthChoosing) {
  // Left out: the console, the hidden and the empty window, and untitled windows under 200 pixels
  // in either direction. A process that cannot be opened loses its "(name)" part.
  const std::string expected =
      "\n"
      "  ============================================\n"
      "  MirvaneFG - Frame Generation\n"
      "  ============================================\n"
      "  Available windows:\n\n"
      "  [ 1] \"Game - Main\"  (game.exe)\n"
      "       Class: GameFrame | PID: 100 | Size: 1280x720\n"
      "  [ 2] \"Game - Big\"  (game.exe)\n"
      "       Class: GameFrame | PID: 100 | Size: 1920x1080\n"
      "  [ 3] \"Editor\"  (editor.exe)\n"
      "       Class: EditorMain | PID: 200 | Size: 800x600\n"
      "  [ 4] \"Narrow Tool\"  (editor.exe)\n"
      "       Class: ToolStrip | PID: 200 | Size: 150x800\n"
      "  [ 5] \"(no title)\"  (editor.exe)\n"
      "       Class: Canvas | PID: 200 | Size: 400x300\n"
      "  [ 6] \"Guarded App\"\n"
      "       Class: Guarded | PID: 300 | Size: 500x500\n"
      "\n  Enter window number (1-6), or 0 to cancel: ";
  // The "3" picks "Editor". Fixed "--mult" and "--prec" keep both menus away.
  const ProgramResult r = Run({"--mult", "2", "--prec", "32"}, "3\n");
  EXPECT_EQ(r.exitCode, 0);
  // Comparison starts at the first banner and runs for the expected length, so earlier output is
  // ignored and the prompt, which has no newline, is the last thing checked.
  EXPECT_EQ(r.out.substr(r.out.find("\n  ====="), expected.size()), expected);
}

TEST_F(WindowChoiceTest, ListAnswerPicksThatWindow) {
  struct Case {
    std::string input;
    int exitCode;
  };
  // Leading spaces before a number are accepted. 0 cancels, 7 is past the six entries, and "-1"
  // and "two" are rejected; each of these ends with exit code 1.
  const Case cases[] = {{"1\n", 0}, {"6\n", 0}, {"  4\n", 0}, {"0\n", 1}, {"7\n", 1}, {"-1\n", 1}, {"two\n", 1}};
  for (const auto& c : cases) {
    // "--mult 1" means no precision menu, so the window answer is the only input the program
    // reads.
    const ProgramResult r = Run({"--mult", "1"}, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.input;
    const auto log = LogMessages(r.log);
    if (c.exitCode == 0) {
      EXPECT_EQ(log.back(), "[INFO]  MirvaneFG exited cleanly");
    } else {
      EXPECT_EQ(log.back(), "[ERROR] No window selected");
    }
  }
}

// Names match without regard to case and are logged as typed. "Game - Big" (1920x1080) beats "Game
// - Main" (1280x720). editor.exe counts 5 candidates where the list shows 3.
TEST_F(WindowChoiceTest, TargetPicksTheLargestWindowOfTheProcess) {
  struct Case {
    std::string name;
    std::string selected;
  };
  const Case cases[] = {
      {"game.exe", "Auto-selected: \"Game - Big\" (process: game.exe, 2 candidates)"},
      {"GAME.EXE", "Auto-selected: \"Game - Big\" (process: GAME.EXE, 2 candidates)"},
      // The list's console and 200-pixel rules do not apply: every visible window counts.
      {"editor.exe", "Auto-selected: \"Editor\" (process: editor.exe, 5 candidates)"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Run({"--target", c.name, "--mult", "2", "--prec", "32"});
    EXPECT_EQ(r.exitCode, 0) << c.name;
    const auto log = LogMessages(r.log);
    EXPECT_NE(std::find(log.begin(), log.end(), "[INFO]  " + c.selected), log.end()) << r.log;
  }
}

TEST_F(WindowChoiceTest, TargetMatchesTheWholeImageNameOnly) {
  // Only the whole image name matches: a prefix, a longer name and the empty name all fail. The
  // error quotes the name exactly as given, so the empty name shows as "".
  for (const std::string name : {"game", "guarded.exe", "game.exe.bak", ""}) {
    const ProgramResult r = Run({"--target", name, "--mult", "2", "--prec", "32"});
    EXPECT_EQ(r.exitCode, 1) << name;
    const auto log = LogMessages(r.log);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "[ERROR] No visible window found for process \"" + name + "\"");
    EXPECT_EQ(log.back(), "[ERROR] No window selected");
  }
}

// "First" and "Second" are both 800x600, so the tie goes to the one enumerated first. The untitled
// 20x20 window is still counted, which makes 3 candidates.
TEST_F(WindowChoiceTest, TargetAmongEqualSizesTakesTheFirstEnumerated) {
  const std::string scene = R"({
    "processes": [{"pid": 5, "imagePath": "C:\\emu.exe"}],
    "userName": "Tester",
    "windows": [
      {"pid": 5, "title": "", "rect": [0, 0, 20, 20]},
      {"pid": 5, "title": "First", "rect": [0, 0, 800, 600]},
      {"pid": 5, "title": "Second", "rect": [100, 100, 900, 700]}
    ]})";
  const ProgramResult r = Run({"--target", "emu.exe", "--mult", "2", "--prec", "32"}, "", scene);
  EXPECT_EQ(r.exitCode, 0);
  const auto log = LogMessages(r.log);
  EXPECT_NE(std::find(log.begin(), log.end(), "[INFO]  Auto-selected: \"First\" (process: emu.exe, 3 candidates)"),
            log.end())
      << r.log;
}

}  // namespace
