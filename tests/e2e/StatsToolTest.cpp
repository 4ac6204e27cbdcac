// mirvane-stats run as a host runs it, against the statistics server of a session in another
// process on the same simulated system drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestWorld.h"

using testing_support::ReadFileText;
using testing_support::TempDir;
using testing_support::WriteFileText;

namespace {

// Both programs are built next to MirvaneFG.
const std::filesystem::path kBinDir = std::filesystem::path(MIRVANEFG_EXE).parent_path();
const std::filesystem::path kTool = kBinDir / "mirvane-stats";
const std::filesystem::path kSession = kBinDir / "mirvane-stats-standin";
// How long anything here may take before the test calls it stuck.
constexpr int kPatienceMs = 20000;

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A line read from `fd` within kPatienceMs; empty at its end or on time-out.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, kPatienceMs) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

class StatsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kTool)) << kTool;
    ASSERT_TRUE(std::filesystem::exists(kSession)) << kSession;
    std::filesystem::create_directories(root_);
  }

  void TearDown() override {
    if (session_ > 0) {
      EXPECT_EQ(EndSession(), 0);
    }
  }

  // Starts `program` on this test's simulated drive with the scene file `scene` (empty: the
  // built-in scene); its standard input and output are pipes whose other ends land in *in and *out
  // (when given), its standard error goes to `errFile`.
  pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& args, int* in, int* out,
              const std::filesystem::path& errFile, const std::filesystem::path& scene = {}) {
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      dup2(inPipe[0], 0);
      dup2(outPipe[1], 1);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      setenv("MIRVANEFG_SIM_ROOT", root_.c_str(), 1);
      setenv("MIRVANEFG_SCENE", scene.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    if (in) {
      *in = inPipe[1];
    } else {
      close(inPipe[1]);
    }
    if (out) {
      *out = outPipe[0];
    } else {
      close(outPipe[0]);
    }
    return child;
  }

  // Starts a session whose statistics server serves these numbers; returns once clients can
  // reach it.
  void StartSession(unsigned hz, unsigned seconds, unsigned srcFpsSumX100, unsigned outFpsSumX100) {
    sessionOut_.clear();
    session_ = Spawn(kSession,
                     {std::to_string(hz), std::to_string(seconds), std::to_string(srcFpsSumX100),
                      std::to_string(outFpsSumX100)},
                     &sessionIn_, &sessionOutFd_, dir_.path() / "session.err");
    ASSERT_GT(session_, 0);
    std::string line;
    do {
      line = ReadLine(sessionOutFd_);
      sessionOut_ += line + "\n";
    } while (!line.empty() && line != "ready");
    ASSERT_EQ(line, "ready") << sessionOut_ << ReadFileText(dir_.path() / "session.err");
  }

  // Ends the session the way the stand-in expects (its input closes); its exit code.
  int EndSession() {
    close(sessionIn_);
    for (std::string line = ReadLine(sessionOutFd_); !line.empty(); line = ReadLine(sessionOutFd_)) {
      sessionOut_ += line + "\n";
    }
    close(sessionOutFd_);
    int status = 0;
    waitpid(session_, &status, 0);
    session_ = -1;
    EXPECT_NE(sessionOut_.find("[StatsIpc] Server stopped\n"), std::string::npos) << sessionOut_;
    return ExitCodeOf(status);
  }

  ToolResult RunTool(const std::vector<std::string>& args) {
    int out = -1;
    const pid_t tool = Spawn(kTool, args, nullptr, &out, dir_.path() / "tool.err");
    ToolResult result;
    if (tool <= 0) return result;
    char buffer[4096];
    pollfd ready{out, POLLIN, 0};
    ssize_t n = 0;
    while (poll(&ready, 1, kPatienceMs) > 0 && (n = read(out, buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, size_t(n));
    }
    close(out);
    kill(tool, SIGKILL);  // no-op when it has ended; ends it when stuck
    int status = 0;
    waitpid(tool, &status, 0);
    result.exitCode = ExitCodeOf(status);
    result.err = ReadFileText(dir_.path() / "tool.err");
    return result;
  }

  TempDir dir_;
  const std::filesystem::path root_ = dir_.path() / "C";
  pid_t session_ = -1;
  int sessionIn_ = -1;
  int sessionOutFd_ = -1;
  std::string sessionOut_;  // the session's log lines
};

TEST_F(StatsToolTest, PrintsTheRefreshRateSecondsAndAverageRates) {
  struct Case {
    unsigned hz, seconds, srcSum, outSum;
    std::string line;
  };
  const Case cases[] = {
      {144, 12, 35964, 71928, "refresh=144Hz seconds=12 source=29.97fps output=59.94fps"},
      {60, 3, 9000, 17999, "refresh=60Hz seconds=3 source=30.00fps output=60.00fps"},
      // Before the first second is counted there is nothing to average.
      {165, 0, 0, 0, "refresh=165Hz seconds=0 source=- output=-"},
  };
  for (const auto& c : cases) {
    StartSession(c.hz, c.seconds, c.srcSum, c.outSum);
    const ToolResult r = RunTool({std::to_string(session_)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.line + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(EndSession(), 0);
  }
}

TEST_F(StatsToolTest, WatchRepeatsEverySecondUntilTheSessionEnds) {
  StartSession(120, 30, 90000, 360000);
  int out = -1;
  const pid_t tool = Spawn(kTool, {"--watch", std::to_string(session_)}, nullptr, &out, dir_.path() / "tool.err");
  ASSERT_GT(tool, 0);
  EXPECT_EQ(ReadLine(out), "refresh=120Hz seconds=30 source=30.00fps output=120.00fps");
  EXPECT_EQ(ReadLine(out), "refresh=120Hz seconds=30 source=30.00fps output=120.00fps");
  const std::string pid = std::to_string(session_);
  EXPECT_EQ(EndSession(), 0);
  EXPECT_EQ(ReadLine(out), "") << "no line once the session is gone";
  close(out);
  int status = 0;
  waitpid(tool, &status, 0);
  EXPECT_EQ(ExitCodeOf(status), 1);
  EXPECT_EQ(ReadFileText(dir_.path() / "tool.err"),
            "mirvane-stats: no statistics pipe for process " + pid + ": is a MirvaneFG session running with that id?\n");
}

TEST_F(StatsToolTest, ReadsTheLiveStatisticsOfARunningMirvaneFGSession) {
  // A session on the real clock, so that it runs while the tool asks; it ends when the emulator
  // closes 4 s in.
  const std::filesystem::path scene = dir_.path() / "scene.json";
  WriteFileText(scene, testing_support::EmulatorSceneJson(
                           R"("clock": "real", "timeline": [{"at": 4, "kind": "closeWindow", "hwnd": "0x2A00"}])"));
  int out = -1;
  const pid_t session = Spawn(kBinDir / "MirvaneFG", {"--target", "emu.exe", "--mult", "2", "--prec", "32"}, nullptr,
                              &out, dir_.path() / "session.err", scene);
  ASSERT_GT(session, 0);
  std::string sessionLog;
  for (std::string line = ReadLine(out); !line.empty(); line = ReadLine(out)) {
    sessionLog += line + "\n";
    if (line.find("Entering main loop...") != std::string::npos) break;
  }

  // The pipeline publishes once a second: ask until a measured second is there.
  const std::regex measured(R"(refresh=165Hz seconds=[1-9][0-9]* source=[0-9]+\.[0-9]{2}fps output=[0-9]+\.[0-9]{2}fps\n)");
  ToolResult r;
  for (int attempt = 0; attempt < 30 && !std::regex_match(r.out, measured); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r = RunTool({std::to_string(session)});
  }
  EXPECT_TRUE(std::regex_match(r.out, measured)) << r.out << r.err << sessionLog;
  EXPECT_EQ(r.exitCode, 0);

  for (std::string line = ReadLine(out); !line.empty(); line = ReadLine(out)) sessionLog += line + "\n";
  close(out);
  int status = 0;
  waitpid(session, &status, 0);
  EXPECT_EQ(ExitCodeOf(status), 0) << sessionLog;
  EXPECT_NE(sessionLog.find("[StatsIpc] Server stopped"), std::string::npos) << sessionLog;
}

TEST_F(StatsToolTest, SessionThatDoesNotRunIsReportedAsUnreachable) {
  const ToolResult r = RunTool({"4294967295"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mirvane-stats: no statistics pipe for process 4294967295: is a MirvaneFG session running with that id?\n");
}

TEST_F(StatsToolTest, UsageErrorsPrintTheUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"abc"}, {"0"}, {"4294967296"}, {"-5"}, {"12", "13"}, {"--frobnicate", "12"}, {"--watch"},
  };
  for (const auto& args : cases) {
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "usage: mirvane-stats <pid> [--watch]\n") << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  const ToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: mirvane-stats <pid> [--watch]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("refresh=<hz>Hz seconds=<n> source=<rate>fps output=<rate>fps"), std::string::npos);
}

}  // namespace
