/*
 * Picks the capture target window, either from a numbered console list or automatically as the
 * largest visible window of a named process. Both paths run EnumWindows with a pointer to a local
 * collector passed through the LPARAM (a vector of entries, or a ProcessSearch); each callback
 * filters one window and appends it, and the choice is made after enumeration ends.
 * ProcessImageName serves both paths: it matches processes by name and labels the list lines.
 */
#include "app/WindowSelection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "app/Logger.h"
#include "app/NumberParsing.h"

namespace {

// Smaller untitled windows are tool tips, shadows and other helpers nobody wants to pick.
constexpr int kUntitledMinSize = 200;

// Each byte goes through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Drops invisible windows, this program's console, windows whose rectangle cannot be read or is
// empty, and untitled windows under 200 pixels in either dimension. Every path returns TRUE, so a
// skipped window never stops the enumeration.
BOOL CALLBACK CollectListEntry(HWND hwnd, LPARAM param) {
  auto* entries = reinterpret_cast<std::vector<WindowEntry>*>(param);
  if (!IsWindowVisible(hwnd) || hwnd == GetConsoleWindow()) return TRUE;
  RECT rect{};
  if (!GetWindowRect(hwnd, &rect)) return TRUE;
  WindowEntry entry;
  entry.hwnd = hwnd;
  entry.width = rect.right - rect.left;
  entry.height = rect.bottom - rect.top;
  if (entry.width < 1 || entry.height < 1) return TRUE;
  // A title longer than the 256-byte buffer is cut off; an untitled window leaves the buffer at
  // its zeroed first byte.
  GetWindowTextA(hwnd, entry.title, sizeof entry.title);
  if (entry.title[0] == 0 && (entry.width < kUntitledMinSize || entry.height < kUntitledMinSize)) return TRUE;
  GetClassNameA(hwnd, entry.className, sizeof entry.className);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  entry.pid = uint32_t(pid);
  entries->push_back(entry);
  return TRUE;
}

// State carried through EnumWindows: the lowered target name, computed once rather than per
// window, and the matches in enumeration order.
struct ProcessSearch {
  std::string lowerName;
  std::vector<ProcessCandidate> candidates;
};

// Unlike the list callback, this keeps untitled and small windows; it drops windows whose owning
// pid reads as 0.
BOOL CALLBACK CollectProcessCandidate(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<ProcessSearch*>(param);
  if (!IsWindowVisible(hwnd)) return TRUE;
  RECT rect{};
  if (!GetWindowRect(hwnd, &rect)) return TRUE;
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  if (width < 1 || height < 1) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == 0) return TRUE;
  // A process that cannot be opened has no name, and so never matches (not even "--target \"\"").
  const std::string image = ProcessImageName(uint32_t(pid));
  // The whole file name must match after lowering, so "Game.EXE" matches a search for "game.exe",
  // but "game" does not.
  if (image.empty() || Lower(image) != search->lowerName) return TRUE;
  // A 32-bit area as the list keeps it; no real window is large enough to reach its limit.
  const int64_t area = std::min<int64_t>(int64_t(width) * height, INT32_MAX);
  search->candidates.push_back({hwnd, uint32_t(pid), int32_t(area)});
  return TRUE;
}

}  // namespace

// Opens the process with limited query rights, reads its full image path and keeps what follows
// the last backslash or slash, so C:\Games\game.exe gives game.exe. The handle is closed before
// the result is checked; a failed open or query gives an empty string.
std::string ProcessImageName(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  char path[260] = {};
  DWORD size = sizeof path;
  const BOOL ok = QueryFullProcessImageNameA(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return {};
  const std::string full(path);
  const size_t separator = full.find_last_of("\\/");
  return separator == std::string::npos ? full : full.substr(separator + 1);
}

HWND SelectWindowFromList(FILE* in, FILE* out) {
  std::vector<WindowEntry> entries;
  EnumWindows(CollectListEntry, reinterpret_cast<LPARAM>(&entries));
  if (entries.empty()) {
    std::fputs("  No windows found!\n", out);
    return nullptr;
  }

  std::fputs("\n", out);
  std::fputs("  ============================================\n", out);
  std::fputs("  MirvaneFG - Frame Generation\n", out);
  std::fputs("  ============================================\n", out);
  std::fputs("  Available windows:\n\n", out);
  for (size_t i = 0; i < entries.size(); ++i) {
    const WindowEntry& e = entries[i];
    std::fprintf(out, "  [%2zu] \"%s\"", i + 1, e.title[0] ? e.title : "(no title)");
    // Each listed line opens its process again to fetch the name. A window whose process cannot be
    // opened is shown without the name.
    const std::string image = ProcessImageName(e.pid);
    if (!image.empty()) std::fprintf(out, "  (%s)", image.c_str());
    std::fputs("\n", out);
    std::fprintf(out, "       Class: %s | PID: %u | Size: %dx%d\n", e.className, e.pid, e.width, e.height);
  }
  std::fprintf(out, "\n  Enter window number (1-%zu), or 0 to cancel: ", entries.size());
  std::fflush(out);

  // Entering 3 selects entries[2]. The answer 0, negatives, numbers past the count and unparsable
  // input all return null, so the caller cannot tell a cancel from a bad answer.
  const std::optional<int32_t> choice = ReadInt32(in);
  if (!choice || *choice < 1 || size_t(*choice) > entries.size()) return nullptr;
  return entries[size_t(*choice) - 1].hwnd;
}

HWND SelectWindowByProcess(const std::string& name) {
  ProcessSearch search{Lower(name), {}};
  EnumWindows(CollectProcessCandidate, reinterpret_cast<LPARAM>(&search));
  if (search.candidates.empty()) {
    LogError("No visible window found for process \"%s\"", name.c_str());
    return nullptr;
  }
  // A linear maximum search starting from the first candidate. With areas 500, 800, 800, the
  // second window wins.
  const ProcessCandidate* best = &search.candidates.front();
  for (const auto& c : search.candidates) {
    if (c.area > best->area) best = &c;  // strictly larger: the first of equals stays
  }
  char title[256] = {};
  // The title is read only for the log line.
  GetWindowTextA(best->hwnd, title, sizeof title);
  LogInfo("Auto-selected: \"%s\" (process: %s, %d candidates)", title[0] ? title : "(no title)", name.c_str(),
          int(search.candidates.size()));
  return best->hwnd;
}
