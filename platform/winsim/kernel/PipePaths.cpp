#include "PipePaths.h"

#include <sys/un.h>

#include <cstdio>
#include <cwctype>
#include <fstream>
#include <string>
#include <string_view>

#include "winsim/io.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace winsim {

namespace {
constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\";
}

bool IsPipeName(LPCWSTR name) {
  if (!name) return false;
  const std::wstring_view text(name);
  if (text.size() < kPipePrefix.size()) return false;
  for (size_t i = 0; i < kPipePrefix.size(); ++i) {
    const wchar_t c = text[i] == L'/' ? L'\\' : wchar_t(std::towlower(text[i]));
    if (c != kPipePrefix[i]) return false;
  }
  return true;
}

std::optional<std::filesystem::path> PipeSocketPath(LPCWSTR name, DWORD* error) {
  *error = ERROR_INVALID_NAME;
  if (!IsPipeName(name)) return std::nullopt;
  std::wstring_view rest(name);
  rest.remove_prefix(kPipePrefix.size());
  // The name itself may hold any character but a backslash (Windows turns '/' into one).
  if (rest.empty() || rest.size() > 256 || rest == L"." || rest == L"..") return std::nullopt;
  std::wstring folded;
  for (wchar_t c : rest) {
    if (c == L'\\' || c == L'/') return std::nullopt;
    folded += wchar_t(std::towlower(c));
  }
  std::filesystem::path path = World::Get().options().simRoot / ".pipe" / WideToUtf8(folded);
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return std::nullopt;
  }
  *error = ERROR_SUCCESS;
  return path;
}

PipeSockets FindPipeSockets(const std::filesystem::path& socketPath) {
  // Lines of /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path"; Flags 0x10000
  // marks a listening socket. A socket accepted from a listener carries the listener's path.
  constexpr unsigned long kAcceptingConnections = 0x10000;
  PipeSockets found;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    unsigned long flags = 0;
    int pathStart = -1;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*s %*s %*s %n", &flags, &pathStart) < 1) continue;
    if (pathStart < 0 || line.compare(size_t(pathStart), std::string::npos, socketPath.native()) != 0) continue;
    (flags & kAcceptingConnections ? found.listening : found.connected) = true;
  }
  return found;
}

}  // namespace winsim
