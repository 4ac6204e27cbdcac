/*
 * Drives the logger through OpenLog, the three level functions and CloseLog inside a simulated
 * world whose clock, user folders and fault table each test sets up. Each line goes to standard
 * output ending in a plain newline and to the log file ending in CRLF. Every line starts with a
 * millisecond local timestamp, the process id and a tag padded to one width. The tests cover the
 * size limit checked at open, fallbacks when the folder lookup, the file deletion or the file open
 * fails, a non-ASCII user folder and two threads logging at once. The failure paths also write a
 * line to the simulated debugger output.
 */
#include "app/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestWorld.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/World.h"

using testing_support::LogMessages;
using testing_support::ReadFileText;
using testing_support::TestWorld;

namespace {

class LoggerTest : public ::testing::Test {
 protected:
  // Closing here means the next test starts with no open log even when a test returns early
  // through an ASSERT or never calls CloseLog itself.
  void TearDown() override { CloseLog(); }
};

TEST_F(LoggerTest, LineHasTimestampPidAndPaddedTagInBothSinks) {
  TestWorld world(testing_support::BasicScene());  // local time starts at 2026-03-01 14:02:07.045
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  LogInfo("hello %d", 42);
  LogWarn("careful: %s", "hot");
  LogError("broken");
  CloseLog();
  const std::string out = testing::internal::GetCapturedStdout();

  // The process id comes from the real getpid, so the expected prefix is built at run time rather
  // than written out.
  const std::string pid = "[pid=" + std::to_string(getpid()) + "] ";
  // The tags "[INFO] " and "[WARN] " carry an extra space so that messages line up after the wider
  // "[ERROR]".
  const std::string expected = "[2026-03-01 14:02:07.045] " + pid + "[INFO]  hello 42\n" +
                               "[2026-03-01 14:02:07.045] " + pid + "[WARN]  careful: hot\n" +
                               "[2026-03-01 14:02:07.045] " + pid + "[ERROR] broken\n";
  EXPECT_EQ(out, expected);
  std::string crlf = expected;
  // Puts a '\r' before each '\n'; p += 2 steps past the new "\r\n" so the same newline is not
  // found again.
  for (size_t p = 0; (p = crlf.find('\n', p)) != std::string::npos; p += 2) crlf.insert(p, "\r");
  EXPECT_EQ(ReadFileText(world.LogFolder() / "MirvaneFG.log"), crlf);
}

TEST_F(LoggerTest, TimestampFollowsTheClock) {
  TestWorld world(testing_support::BasicScene());
  testing::internal::CaptureStdout();
  // The log was never opened here, so LogInfo writes to standard output only.
  Sleep(52'954);  // to 14:03:00.-something, across a minute
  LogInfo("later");
  const std::string out = testing::internal::GetCapturedStdout();
  // 07.045 s plus 52.954 s gives 59.999 s, one millisecond short of the next minute. The first 26
  // characters are the bracketed timestamp and the space after it.
  EXPECT_EQ(out.substr(0, 26), "[2026-03-01 14:02:59.999] ");
}

TEST_F(LoggerTest, OversizedFileIsStartedAfreshAtOpen) {
  struct Case {
    uintmax_t size;
    bool kept;
  };
  // 10'485'760 is 10 × 1024 × 1024. A file of exactly that size is kept, while one byte more makes
  // OpenLog start a fresh file.
  const Case cases[] = {{10'485'760, true}, {10'485'761, false}, {1, true}};
  for (const auto& c : cases) {
    TestWorld world(testing_support::BasicScene());
    const auto path = world.LogFolder() / "MirvaneFG.log";
    std::filesystem::create_directories(world.LogFolder());
    std::ofstream(path).close();
    // resize_file fills the empty file with zero bytes up to the case's size.
    std::filesystem::resize_file(path, c.size);
    testing::internal::CaptureStdout();
    OpenLog("MirvaneFG.log");
    LogInfo("new run");
    CloseLog();
    testing::internal::GetCapturedStdout();
    const std::string text = ReadFileText(path);
    // For a kept file the new line sits after the old bytes; for a replaced file the whole text is
    // the new run.
    const std::string added = c.kept ? text.substr(c.size) : text;
    EXPECT_EQ(text.size() > c.size, c.kept) << c.size;
    EXPECT_EQ(LogMessages(added), std::vector<std::string>{"[INFO]  new run"}) << c.size;
  }
}

TEST_F(LoggerTest, FailedDeletionOfOversizedFileKeepsAppendingAndTellsTheDebugger) {
  TestWorld world(testing_support::BasicScene());
  const auto path = world.LogFolder() / "MirvaneFG.log";
  std::filesystem::create_directories(world.LogFolder());
  // The comma expression first creates and closes the empty file through the temporary ofstream,
  // then passes the path on to resize_file.
  std::filesystem::resize_file((std::ofstream(path), path), 10'485'761);
  // This fault makes the removal fail, and the message checked below reports errno 13.
  winsim::World::Get().faults().Add({"_wremove", 0, 13, -1, 0, 0.0});
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  LogInfo("still here");
  CloseLog();
  testing::internal::GetCapturedStdout();
  // Because the oversized file could not be removed, the new line is appended to it.
  EXPECT_GT(std::filesystem::file_size(path), 10'485'761u);
  const std::string debug = ReadFileText(winsim::World::Get().DebugOutputPath());
  EXPECT_NE(debug.find("[Logger] Failed to remove oversized log file: C:\\Users\\Tester\\AppData\\Local\\Temp\\"
                       "DozirizAvirazir\\MirvaneFG.log (errno=13)\n"),
            std::string::npos)
      << debug;
}

TEST_F(LoggerTest, WithoutLocalAppDataTheLogIsTheBareFileName) {
  TestWorld world(testing_support::BasicScene());
  // The folder lookup fails here, so OpenLog falls back to the bare file name relative to the
  // working directory.
  winsim::World::Get().faults().Add({"SHGetFolderPathW", int32_t(0x80004005u), 0, -1, 0, 0.0});
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(world.root());
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  LogInfo("in the working directory");
  CloseLog();
  testing::internal::GetCapturedStdout();
  // The working directory is restored before any assertion, so a failing check cannot leave later
  // tests in the world root.
  std::filesystem::current_path(cwd);
  EXPECT_NE(ReadFileText(world.root() / "MirvaneFG.log").find("in the working directory\r\n"), std::string::npos);
  // The fallback path leaves the usual log folder uncreated.
  EXPECT_FALSE(std::filesystem::exists(world.LogFolder()));
}

TEST_F(LoggerTest, UnopenableFileLeavesStandardOutputOnly) {
  TestWorld world(testing_support::BasicScene());
  // A folder where the file should be: the open fails as it would for a locked-down folder.
  std::filesystem::create_directories(world.LogFolder() / "MirvaneFG.log");
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  LogInfo("only here");
  const std::string out = testing::internal::GetCapturedStdout();
  const auto lines = LogMessages(out);
  // The warning about the failed open is itself logged, so standard output holds two lines.
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0],
            "[WARN]  Failed to open log file: C:\\Users\\Tester\\AppData\\Local\\Temp\\DozirizAvirazir\\"
            "MirvaneFG.log (errno=21). Logging to stdout only.");
  EXPECT_EQ(lines[1], "[INFO]  only here");
  EXPECT_NE(ReadFileText(winsim::World::Get().DebugOutputPath())
                .find("[Logger] Failed to open log file: C:\\Users\\Tester\\AppData\\Local\\Temp\\DozirizAvirazir\\"
                      "MirvaneFG.log (errno=21)\n"),
            std::string::npos);
}

TEST_F(LoggerTest, UserFolderWithNonAsciiNameWorks) {
  winsim::Scene scene = testing_support::BasicScene();
  scene.userName = "Jürgen 测试";
  TestWorld world(scene);
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  LogInfo("grüße");
  CloseLog();
  testing::internal::GetCapturedStdout();
  // The text is checked in the file's own bytes, so both the folder path and the message must
  // survive as UTF-8.
  EXPECT_NE(ReadFileText(world.LogFolder() / "MirvaneFG.log").find("grüße\r\n"), std::string::npos);
}

TEST_F(LoggerTest, TwoThreadsWriteWholeLinesInTheSameOrderToBothSinks) {
  TestWorld world(testing_support::BasicScene());
  testing::internal::CaptureStdout();
  OpenLog("MirvaneFG.log");
  constexpr int kLines = 400;
  auto writer = [](const char* who) {
    for (int i = 0; i < kLines; ++i) LogInfo("%s line %d with some text to make interleaving visible", who, i);
  };
  std::thread a(writer, "alpha");
  std::thread b(writer, "beta");
  a.join();
  b.join();
  CloseLog();
  const std::string out = testing::internal::GetCapturedStdout();
  const auto outLines = testing_support::SplitLines(out);
  const auto fileLines = testing_support::SplitLines(ReadFileText(world.LogFolder() / "MirvaneFG.log"));
  // 2 × 400 lines in total. Equal line lists in both sinks mean each line reaches both sinks in
  // the same order, with no line torn or interleaved.
  ASSERT_EQ(outLines.size(), size_t(2 * kLines));
  EXPECT_EQ(outLines, fileLines);
  std::set<std::string> seen;
  for (const auto& message : LogMessages(out)) {
    EXPECT_TRUE(message.starts_with("[INFO]  alpha line ") || message.starts_with("[INFO]  beta line "))
        << message;
    EXPECT_TRUE(message.ends_with(" with some text to make interleaving visible")) << message;
    seen.insert(message);
  }
  // 800 distinct messages means no line was lost or written twice.
  EXPECT_EQ(seen.size(), size_t(2 * kLines));
}

}  // namespace
