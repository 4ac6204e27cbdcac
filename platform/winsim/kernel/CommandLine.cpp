/*
 * Builds and parses Windows-style command lines. GetCommandLineW composes the process's line from
 * the module file name and the world's arguments, quoting each with QuoteArgument, and keeps it in
 * the process state, so later calls return the same buffer. CommandLineToArgvW splits a line back
 * into arguments by the backslash-and-quote rules and returns them in one malloc'd block that
 * LocalFree releases with free.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winsim/kernel.h"
#include "winsim/shell.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg) {
  // Nonempty text with no blank or quote goes out bare; an empty argument becomes "" so that it
  // still counts as one.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    // Backslashes are counted, not copied, because their meaning depends on what follows them.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Before a quote each backslash doubles and one more escapes the quote: the argument a\"b
      // becomes "a\\\"b".
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

LPWSTR WINAPI GetCommandLineW() {
  winsim::World& world = winsim::World::Get();
  std::wstring& line = world.process().commandLine;
  // An empty line means it has not been built yet; once built it is reused unchanged.
  if (line.empty()) {
    wchar_t exe[4096];
    GetModuleFileNameW(nullptr, exe, 4096);
    line = QuoteArgument(exe);
    for (const auto& arg : world.options().args) line += L" " + QuoteArgument(winsim::Utf8ToWide(arg));
  }
  return line.data();
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argCount) {
  if (!argCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  const wchar_t* p = commandLine;
  // A null or empty line yields the module file name as the only argument.
  if (!p || !*p) {
    wchar_t exe[4096];
    GetModuleFileNameW(nullptr, exe, 4096);
    args.emplace_back(exe);
  } else {
    // The program name: up to the next blank, or quoted with no escapes at all.
    std::wstring first;
    if (*p == L'"') {
      for (++p; *p && *p != L'"'; ++p) first += *p;
      if (*p) ++p;
    } else {
      for (; *p && *p != L' ' && *p != L'\t'; ++p) first += *p;
    }
    args.push_back(first);
    for (;;) {
      while (*p == L' ' || *p == L'\t') ++p;
      if (!*p) break;
      std::wstring arg;
      bool quoted = false;
      // Blanks end an argument only outside quotes; inside quotes they are kept.
      while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
        size_t backslashes = 0;
        while (*p == L'\\') {
          ++backslashes;
          ++p;
        }
        if (*p == L'"') {
          // Each pair of backslashes before a quote yields one, and an odd one left over escapes
          // the quote: three backslashes and a quote give one backslash and a literal quote, while
          // two give one backslash and toggle quoting.
          arg.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            arg += L'"';
            ++p;
          } else if (quoted && p[1] == L'"') {
            arg += L'"';  // "" inside quotes is a literal quote
            p += 2;
          } else {
            quoted = !quoted;
            ++p;
          }
        } else {
          arg.append(backslashes, L'\\');
          // Backslashes not followed by a quote stay as they are; the next character is taken only
          // if it still belongs to the argument.
          if (*p && (quoted || (*p != L' ' && *p != L'\t'))) arg += *p++;
        }
      }
      args.push_back(arg);
    }
  }
  // One block, freed with LocalFree: the pointer array, then the strings.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(wchar_t);
  // Two arguments of 3 and 5 characters need 3 pointer slots, the last one null, followed by 4 + 6
  // wide characters.
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
    text += args[i].size() + 1;
  }
  argv[args.size()] = nullptr;
  *argCount = int(args.size());
  return argv;
}
