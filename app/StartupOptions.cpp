/*
 * Turns the command line into StartupOptions and applies the two on/off switches. ProgramArguments
 * splits the wide command line and converts each argument to UTF-8. ParseStartupOptions reads name
 * and value pairs from that list, and ApplyStartupSettings copies only the osd and low-latency
 * values into the globals.
 */
#include "app/StartupOptions.h"

#include "app/AppGlobals.h"
#include "app/NumberParsing.h"
#include "app/WideText.h"
#include "platform/platform.h"

std::vector<std::string> ProgramArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

StartupOptions ParseStartupOptions(const std::vector<std::string>& args) {
  StartupOptions options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    const bool known = name == "--hwnd" || name == "--target" || name == "-t" || name == "--mult" ||
                       name == "-m" || name == "--prec" || name == "-p" || name == "--osd" ||
                       name == "--low-latency";
    // A known name swallows the next argument whatever it is: "--osd --mult 2" sets osd from
    // "--mult" (0) and then skips "2" as unknown.
    if (!known || i + 1 >= args.size()) continue;
    const std::string& value = args[++i];
    if (name == "--hwnd") {
      options.hwnd = ParseInt64(value);
    } else if (name == "--target" || name == "-t") {
      options.target = value;
    } else if (name == "--mult" || name == "-m") {
      options.mult = ParseInt32(value);
    } else if (name == "--prec" || name == "-p") {
      options.prec = ParseInt32(value);
    } else if (name == "--osd") {
      options.osd = ParseInt32(value);
    } else {
      options.lowLatency = ParseInt32(value);
    }
  }
  return options;
}

void ApplyStartupSettings(const StartupOptions& options, AppGlobals& globals) {
  // -1, and any value other than 0 or 1, leaves the setting as it is.
  if (options.osd == 0 || options.osd == 1) globals.osdEnabled = options.osd == 1;
  if (options.lowLatency == 0 || options.lowLatency == 1) globals.lowLatencyRequested = options.lowLatency == 1;
}
