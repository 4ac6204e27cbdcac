// mirvane-stats: prints the frame-rate statistics of a running MirvaneFG session, read from the
// session's statistics pipe. A console program for the host side: run it with the session's
// process id (on Linux, with the session's MIRVANEFG_SIM_ROOT).
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "diag/StatsIpc.h"
#include "platform/platform.h"

namespace {

constexpr char kUsage[] = "usage: mirvane-stats <pid> [--watch]\n";
constexpr char kHelp[] =
    "\n"
    "Reads the frame-rate statistics of the running MirvaneFG session whose process id is <pid>\n"
    "from its pipe \\\\.\\pipe\\MirvaneFG_Stats_<pid> and prints them as one line:\n"
    "\n"
    "  refresh=<hz>Hz seconds=<n> source=<rate>fps output=<rate>fps\n"
    "\n"
    "  refresh   refresh rate of the monitor the session shows its frames on\n"
    "  seconds   how many seconds of the session the two averages cover\n"
    "  source    average frame rate of the captured window over those seconds\n"
    "  output    average frame rate shown over those seconds\n"
    "Both averages read \"-\" (without the unit) while no second has been counted yet.\n"
    "\n"
    "  --watch   print a new line every second, until the pipe can no longer be reached\n"
    "\n"
    "Exit code: 0 when the statistics were printed, 1 when the session's pipe cannot be reached\n"
    "or answers wrongly (with the reason on standard error), 2 for a usage error.\n";

// The server makes a fresh pipe instance after every client, so the name can be missing for a
// moment, and busy while another client is served (for at most the server's 5 s client time-out).
constexpr auto kMissingPipeGrace = std::chrono::seconds(1);
constexpr auto kBusyPipeGrace = std::chrono::seconds(6);
constexpr DWORD kBusyWaitMs = 1000;

struct Options {
  DWORD processId = 0;
  bool watch = false;
  bool help = false;
};

// A process id in decimal digits, 1 to 4294967295.
std::optional<DWORD> ParseProcessId(std::wstring_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + unsigned(c - L'0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return DWORD(value);
}

std::optional<Options> ParseOptions() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return std::nullopt;
  Options options;
  bool valid = true;
  bool havePid = false;
  for (int i = 1; i < count && valid; ++i) {
    const std::wstring_view arg(args[i]);
    if (arg == L"--help" || arg == L"-h") {
      options.help = true;
    } else if (arg == L"--watch") {
      options.watch = true;
    } else if (auto pid = ParseProcessId(arg); pid && !havePid) {
      options.processId = *pid;
      havePid = true;
    } else {
      valid = false;
    }
  }
  LocalFree(args);
  if (!valid || (!havePid && !options.help)) return std::nullopt;
  return options;
}

// Opens the session's pipe, riding out the moments when it is missing or busy. On failure the
// reason is printed and INVALID_HANDLE_VALUE returned.
HANDLE OpenPipe(DWORD processId) {
  wchar_t name[stats_pipe::kNameCapacity];
  stats_pipe::FormatName(name, processId);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    HANDLE pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    const DWORD error = GetLastError();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (error == ERROR_PIPE_BUSY && waited < kBusyPipeGrace) {
      WaitNamedPipeW(name, kBusyWaitMs);
      continue;
    }
    if (error == ERROR_FILE_NOT_FOUND && waited < kMissingPipeGrace) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      std::fprintf(stderr, "mirvane-stats: no statistics pipe for process %lu: is a MirvaneFG session running "
                   "with that id?\n", processId);
    } else if (error == ERROR_PIPE_BUSY) {
      std::fprintf(stderr, "mirvane-stats: the statistics pipe of process %lu stays busy\n", processId);
    } else {
      std::fprintf(stderr, "mirvane-stats: cannot open %ls: error %lu\n", name, error);
    }
    return INVALID_HANDLE_VALUE;
  }
}

// One request and its reply; empty, with the reason printed, when the exchange fails.
std::optional<StatsRecord> Query(DWORD processId) {
  HANDLE pipe = OpenPipe(processId);
  if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  const stats_pipe::Request request = stats_pipe::EncodeRequest();
  stats_pipe::Reply reply{};
  DWORD written = 0;
  bool ok = WriteFile(pipe, request.data(), DWORD(request.size()), &written, nullptr) && written == request.size();
  // A byte pipe may hand the reply over in pieces.
  DWORD received = 0;
  while (ok && received < reply.size()) {
    DWORD got = 0;
    ok = ReadFile(pipe, reply.data() + received, DWORD(reply.size() - received), &got, nullptr) && got > 0;
    received += got;
  }
  const DWORD error = ok ? DWORD(ERROR_SUCCESS) : GetLastError();
  CloseHandle(pipe);
  if (!ok) {
    std::fprintf(stderr, "mirvane-stats: process %lu did not answer (%lu of %u bytes, error %lu)\n", processId,
                 received, unsigned(reply.size()), error);
    return std::nullopt;
  }
  auto stats = stats_pipe::DecodeReply(reply);
  if (!stats) std::fprintf(stderr, "mirvane-stats: process %lu answered with an unknown reply\n", processId);
  return stats;
}

// The average rate of a per-second sum of rates × 100, or "-" before the first second.
std::string Average(uint32_t sumX100, uint32_t seconds) {
  if (seconds == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2ffps", double(sumX100) / 100.0 / double(seconds));
  return text;
}

void Print(const StatsRecord& stats) {
  std::printf("refresh=%uHz seconds=%u source=%s output=%s\n", unsigned(stats.hz), unsigned(stats.seconds),
              Average(stats.srcFpsSumX100, stats.seconds).c_str(),
              Average(stats.outFpsSumX100, stats.seconds).c_str());
  std::fflush(stdout);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::optional<Options> options = ParseOptions();
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options->help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  for (;;) {
    const std::optional<StatsRecord> stats = Query(options->processId);
    if (!stats) return 1;
    Print(*stats);
    if (!options->watch) return 0;
    // In host time on every platform: the simulated clock of a Linux run need not be real.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}
