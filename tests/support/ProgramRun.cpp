#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

// A run that takes longer than this is stuck (e.g. waiting at a menu for input it never gets).
constexpr auto kRunTimeLimit = std::chrono::seconds(60);

// A session runs until its target goes. Unless a scene says what happens over time, every other
// program quits a moment after the start, so that a run ends soon after its session started.
std::string WithEnding(const std::string& json) {
  const size_t close = json.rfind('}');
  if (json.find("\"timeline\"") != std::string::npos || close == std::string::npos) return json;
  const size_t last = json.find_last_not_of(" \t\r\n", close == 0 ? 0 : close - 1);
  const bool empty = last == std::string::npos || json[last] == '{';
  return json.substr(0, close) + (empty ? "" : ", ") + R"("timeline": [{"at": 0.2, "kind": "closeOtherPrograms"}])" +
         json.substr(close);
}

}  // namespace

ProgramResult ProgramRunner::Run(const ProgramRun& run) {
  const std::filesystem::path runDir = dir_.path() / ("run" + std::to_string(++runs_));
  const std::filesystem::path root = runDir / "C";
  std::filesystem::create_directories(root);
  std::map<std::string, std::string> env = run.env;
  env["MIRVANEFG_SIM_ROOT"] = root.string();
  if (!run.sceneJson.empty()) {
    WriteFileText(runDir / "scene.json", WithEnding(run.sceneJson));
    env["MIRVANEFG_SCENE"] = (runDir / "scene.json").string();
  } else {
    env["MIRVANEFG_SCENE"] = "";
  }

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(runDir.c_str()) != 0) _exit(126);
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
    for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(exe_.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  signal(SIGPIPE, SIG_IGN);
  // The input is small: the program reads it or exits, so writing it whole before reading is
  // safe only while it fits the pipe; menus answers always do.
  if (!run.input.empty() && write(inPipe[1], run.input.data(), run.input.size()) < 0) {
    // The program may have exited without reading; its result tells the test what happened.
  }
  close(inPipe[1]);

  ProgramResult result;
  result.root = root;
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  result.log = ReadFileText(root / "Users" / run.userName / "AppData" / "Local" / "Temp" / "DozirizAvirazir" /
                            "MirvaneFG.log");
  result.debugOutput = ReadFileText(root / "debug-output.txt");
  return result;
}

ProgramRun EmulatorSession(const std::string& sceneJson) {
  ProgramRun run;
  run.sceneJson = sceneJson;
  run.args = {"--target", "emu.exe", "--mult", "2", "--prec", "32"};
  return run;
}

std::string EmulatorSceneJson(const std::string& extra, int refreshHz, const std::string& deviceId) {
  return R"({
    "userName": "Tester",
    "monitors": [{"rect": [0, 0, 1280, 720], "refreshHz": )" +
         std::to_string(refreshHz) + R"(}],
    "gpus": [{"description": "dGPU", "deviceId": ")" +
         deviceId + R"(", "monitors": [0]}],
    "processes": [{"pid": 77, "imagePath": "C:\\Emu\\emu.exe"}],
    "windows": [{"hwnd": "0x2A00", "pid": 77, "title": "Emu", "rect": [200, 100, 360, 220],
                 "content": {"kind": "procedural", "fps": 30, "panX": 40}}])" +
         (extra.empty() ? "" : ",\n    " + extra) + "}";
}

std::vector<std::string> LogMessages(const std::string& log) {
  static const std::regex prefix(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[pid=\d+\] )");
  std::vector<std::string> messages;
  for (const auto& line : SplitLines(log)) messages.push_back(std::regex_replace(line, prefix, ""));
  return messages;
}

}  // namespace testing_support
