#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The command line as the host (or a person) passed it. -1 means "not given": ask in the menu,
// or leave the default.
struct StartupOptions {
  int64_t hwnd = 0;  // "--hwnd": the target window's handle value; 0 = none
  std::optional<std::string> target;  // "--target"/"-t": process image name, UTF-8
  int32_t mult = -1;                  // "--mult"/"-m"
  int32_t prec = -1;                  // "--prec"/"-p"
  int32_t osd = -1;                   // "--osd"
  int32_t lowLatency = -1;            // "--low-latency"
};

// The program's arguments in UTF-8, the program name first (GetCommandLineW split the Windows way).
std::vector<std::string> ProgramArguments();

struct AppGlobals;

// Applies "--osd" and "--low-latency" to the process-wide settings: 0 or 1 set them, any other
// value leaves their defaults (display on, low latency off).
void ApplyStartupSettings(const StartupOptions& options, AppGlobals& globals);

// Scans `args` from the one after the program name. Names are case-sensitive; an option takes the
// next argument as its value when there is one (both are consumed); an option without a value and
// every unknown argument are skipped alone; a later occurrence wins.
StartupOptions ParseStartupOptions(const std::vector<std::string>& args);
