#include "app/SessionRecord.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <vector>

#include "app/WideText.h"
#include "platform/platform.h"

namespace {

constexpr std::wstring_view kRecordPrefix = L"MirvaneFG_last_session_";
constexpr std::wstring_view kRecordExtension = L".json";
constexpr std::wstring_view kProgramImageName = L"MirvaneFG.exe";

// In FILETIME units (100 ns). The instance that wrote a record had started before it wrote; the
// slack absorbs coarse file times and small clock adjustments.
constexpr uint64_t kCreationSlack = 50'000'000;            // 5 s
constexpr uint64_t kUnclaimedRecordLifetime = 864'000'000'000;  // 1 day

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return std::towlower(wint_t(x)) == std::towlower(wint_t(y)); });
}

// The text of a fixed, zero-terminated wide field of a Windows structure.
template <size_t N>
std::wstring_view FieldText(const WCHAR (&field)[N]) {
  return std::wstring_view(field, size_t(std::find(field, field + N, L'\0') - field));
}

std::wstring RecordPathIn(const std::wstring& dir, DWORD pid) {
  return dir + L"\\" + std::wstring(kRecordPrefix) + std::to_wstring(pid) + std::wstring(kRecordExtension);
}

// The process id in a record's file name "MirvaneFG_last_session_<digits>.json" (prefix and
// extension with this exact case); 0 when the name has another form, the id is 0, or the digits
// do not fit 32 bits.
uint32_t RecordProcessId(std::wstring_view name) {
  if (!name.starts_with(kRecordPrefix)) return 0;
  size_t i = kRecordPrefix.size();
  uint64_t id = 0;
  for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) {
    id = id * 10 + uint64_t(name[i] - L'0');
    if (id > UINT32_MAX) return 0;
  }
  if (i == kRecordPrefix.size() || name.substr(i) != kRecordExtension) return 0;
  return uint32_t(id);
}

bool IsDayOld(uint64_t lastWrite, uint64_t now) { return now >= lastWrite && now - lastWrite >= kUnclaimedRecordLifetime; }

// Whether the open process is the instance that wrote a record last written at `lastWrite`: it
// runs MirvaneFG.exe and started no later than the write (give or take the slack); one started
// after it reuses the id of an instance that is gone. When its start cannot be read, it gets the
// benefit of the doubt.
bool IsRecordWriter(HANDLE process, uint64_t lastWrite) {
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(process, 0, image, &size)) return false;
  const std::wstring_view path(image, size);
  const size_t slash = path.find_last_of(L'\\');
  const std::wstring_view fileName = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  if (!EqualsIgnoringCase(fileName, kProgramImageName)) return false;
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return true;
  return Ticks(creation) <= lastWrite + kCreationSlack;
}

bool IsStaleRecord(const WIN32_FIND_DATAW& entry, uint64_t now, DWORD ownPid) {
  const uint64_t lastWrite = Ticks(entry.ftLastWriteTime);
  const uint32_t pid = RecordProcessId(FieldText(entry.cFileName));
  if (pid == 0) return IsDayOld(lastWrite, now);
  if (pid == ownPid) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    // No such process: its record is an orphan. A process we may not ask about might still be
    // the writer, so its record only ages out.
    return GetLastError() == ERROR_INVALID_PARAMETER || IsDayOld(lastWrite, now);
  }
  const bool writerRuns = IsRecordWriter(process, lastWrite);
  CloseHandle(process);
  return !writerRuns;
}

std::string JsonEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
          out += escape;
        } else {
          out += ch;  // the bytes of multi-byte UTF-8 sequences pass unchanged
        }
    }
  }
  return out;
}

std::string FriendlyNameOf(const DISPLAYCONFIG_TARGET_DEVICE_NAME& target) {
  const std::wstring_view name = FieldText(target.monitorFriendlyDeviceName);
  if (!name.empty()) return WideToUtf8(name);
  switch (target.outputTechnology) {
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL: return "<internal panel>";
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI: return "<HDMI display>";
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL: return "<DP display>";
    default: return "<unknown>";
  }
}

}  // namespace

std::wstring SessionRecordDir() {
  wchar_t folder[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder))) return {};
  std::wstring dir = folder;
  dir += L"\\Temp";
  CreateDirectoryW(dir.c_str(), nullptr);
  dir += L"\\DozirizAvirazir";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::wstring SessionRecordPath() {
  const std::wstring dir = SessionRecordDir();
  return dir.empty() ? dir : RecordPathIn(dir, GetCurrentProcessId());
}

std::string SessionRecordLine(const SessionRecordStats& stats, std::string_view monitorName) {
  const std::string monitor = JsonEscaped(monitorName);
  auto print = [&](char* out, size_t size) {
    return std::snprintf(out, size, "{\"v\":2,\"hz\":%u,\"sec\":%u,\"src_sum\":%.3f,\"out_sum\":%.3f,\"monitor\":\"%s\"}",
                         unsigned(stats.hz), unsigned(stats.sec), stats.srcFpsSum, stats.outFpsSum, monitor.c_str());
  };
  const int length = print(nullptr, 0);
  if (length < 0) return {};
  std::string line(size_t(length), '\0');
  print(line.data(), line.size() + 1);
  return line;
}

void WriteSessionRecord(const SessionRecordStats& stats, std::string_view monitorName) {
  if (stats.sec == 0) return;
  const std::wstring path = SessionRecordPath();
  if (path.empty()) return;
  const std::wstring tmp = path + L".tmp";
  FILE* file = nullptr;
  if (_wfopen_s(&file, tmp.c_str(), L"wb") != 0 || !file) return;
  const std::string line = SessionRecordLine(stats, monitorName);
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  const bool closed = std::fclose(file) == 0;
  // A record cut short (a full disk) must not replace the previous whole one.
  if (!written || !closed ||
      !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(tmp.c_str());
  }
}

void CleanupSessionRecords() {
  const std::wstring dir = SessionRecordDir();
  if (dir.empty()) return;
  const DWORD ownPid = GetCurrentProcessId();
  // An earlier process with our id left it; it is not ours.
  DeleteFileW(RecordPathIn(dir, ownPid).c_str());

  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((dir + L"\\" + std::wstring(kRecordPrefix) + L"*.json").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (IsStaleRecord(entry, Ticks(now), ownPid)) DeleteFileW((dir + L"\\" + entry.cFileName).c_str());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

std::string MonitorFriendlyName(std::string_view gdiDeviceName) {
  if (gdiDeviceName.empty()) return {};
  UINT32 pathCount = 0;
  UINT32 modeCount = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS) return {};
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) !=
      ERROR_SUCCESS) {
    return {};
  }
  // GDI device names are short ("\\.\DISPLAY1"); a longer one names no device.
  wchar_t wanted[64];
  const int wantedLength =
      MultiByteToWideChar(CP_ACP, 0, gdiDeviceName.data(), int(gdiDeviceName.size()), wanted, 63);
  if (wantedLength <= 0) return {};
  const std::wstring_view wantedName(wanted, size_t(wantedLength));

  for (UINT32 i = 0; i < pathCount; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS ||
        !EqualsIgnoringCase(FieldText(source.viewGdiDeviceName), wantedName)) {
      continue;
    }
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    target.header.size = sizeof target;
    target.header.adapterId = paths[i].targetInfo.adapterId;
    target.header.id = paths[i].targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&target.header) == ERROR_SUCCESS) return FriendlyNameOf(target);
  }
  return {};
}
