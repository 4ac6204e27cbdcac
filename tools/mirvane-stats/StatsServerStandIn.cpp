// A process that serves the statistics pipe as a running session does, with a fixed record, so
// that mirvane-stats can be tried against the real server in another process (the end-to-end
// tests do). Arguments: <hz> <seconds> <srcFpsSumX100> <outFpsSumX100>. It prints "ready" once a
// client can connect, and stops the server and exits when its standard input closes.
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "app/Logger.h"
#include "diag/StatsIpc.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 5) {
    std::fputs("usage: mirvane-stats-standin <hz> <seconds> <srcFpsSumX100> <outFpsSumX100>\n", stderr);
    return 2;
  }
  StatsRecord record;
  uint32_t* fields[] = {&record.hz, &record.seconds, &record.srcFpsSumX100, &record.outFpsSumX100};
  for (int i = 0; i < 4; ++i) *fields[i] = uint32_t(std::wcstoul(args[i + 1], nullptr, 10));
  LocalFree(args);

  StatsIpc& server = StatsIpc::Instance();
  server.Publish(record);
  if (!server.Start()) return 1;
  wchar_t name[stats_pipe::kNameCapacity];
  stats_pipe::FormatName(name, GetCurrentProcessId());
  // Host time: the server thread makes its pipe whatever the simulated clock does.
  while (!WaitNamedPipeW(name, NMPWAIT_WAIT_FOREVER)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::puts("ready");
  std::fflush(stdout);

  while (std::fgetc(stdin) != EOF) {
  }
  server.Stop();
  return 0;
}
