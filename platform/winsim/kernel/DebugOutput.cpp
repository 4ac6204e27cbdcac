#include <cstdio>
#include <mutex>

#include "winsim/kernel.h"
#include "winsim/sim/Desktop.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// What a debugger would show is kept in a file of the simulated root, so that tests and people
// can read it after the run.
void AppendDebugOutput(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (FILE* f = std::fopen(winsim::World::Get().DebugOutputPath().c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) AppendDebugOutput(winsim::WideToUtf8(winsim::AnsiToWide(text, GetACP())));
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text) AppendDebugOutput(winsim::WideToUtf8(text));
}

HWND WINAPI GetConsoleWindow() { return winsim::World::Get().desktop().ConsoleWindow(); }
