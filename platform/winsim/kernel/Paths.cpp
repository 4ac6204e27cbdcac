/*
 * Translates between Windows paths and host paths. Drive C: lives under the configured simulation
 * root, Z: is the host's root, and any other drive letter maps into a folder that is never
 * created. WindowsPath goes the other way: paths under the root are named with C:, and all others
 * with Z:.
 */
#include "winsim/sim/Paths.h"

#include <cwctype>

#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace winsim {
namespace {

// Splits the rest of a Windows path at either separator, dropping empty parts.
std::filesystem::path AppendParts(std::filesystem::path base, std::wstring_view rest) {
  // Example: rest "\a\\b" appends "a", then "b". Empty pieces from leading or doubled separators
  // are skipped, and an empty rest leaves base unchanged.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = rest.size();
    if (end > start) base /= WideToUtf8(rest.substr(start, end - start));
    start = end + 1;
  }
  return base;
}

}  // namespace

std::filesystem::path HostPath(std::wstring_view path) {
  // The long-path prefix changes nothing here.
  if (path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) {
    // Drive letters are case-insensitive, so "c:\x" and "C:\x" map alike.
    const wchar_t drive = wchar_t(std::towupper(path[0]));
    std::wstring_view rest = path.substr(2);
    if (drive == L'C') return AppendParts(World::Get().options().simRoot, rest);
    if (drive == L'Z') return AppendParts("/", rest);
    // Drives the scene does not have: a folder that never exists.
    return AppendParts(World::Get().options().simRoot / ".no-such-drive", rest);
  }
  // Rooted paths without a drive, like "\Users", go under the simulation root; others stay
  // relative to the host's current directory.
  std::filesystem::path out = (!path.empty() && (path[0] == L'\\' || path[0] == L'/'))
                                  ? World::Get().options().simRoot
                                  : std::filesystem::path();
  return AppendParts(out, path);
}

std::wstring WindowsPath(const std::filesystem::path& hostPath) {
  const std::filesystem::path absolute = std::filesystem::absolute(hostPath).lexically_normal();
  const std::filesystem::path root = std::filesystem::absolute(World::Get().options().simRoot).lexically_normal();
  const std::filesystem::path relative = absolute.lexically_relative(root);
  std::wstring out;
  std::filesystem::path rest;
  // lexically_relative gives "." for the root itself, so the root takes this branch. The loop then
  // skips ".", and the trailing-backslash step turns the result into "C:\".
  if (!relative.empty() && *relative.begin() != "..") {
    out = L"C:";
    rest = relative;
  } else {
    out = L"Z:";
    rest = absolute.relative_path();
  }
  for (const auto& part : rest) {
    if (part == ".") continue;
    out += L'\\';
    out += Utf8ToWide(part.string());
  }
  if (out.size() == 2) out += L'\\';
  return out;
}

std::wstring LocalAppDataPath() {
  return L"C:\\Users\\" + Utf8ToWide(World::Get().scene().userName) + L"\\AppData\\Local";
}

}  // namespace winsim
