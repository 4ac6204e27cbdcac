/*
 * Implements Win32 file calls on the host filesystem. Each entry point first asks the fault
 * injector whether to fail, then maps its Windows path to a host path with HostPath, and turns
 * host errno values into Windows error codes. FindFirstFileW enumerates and sorts every matching
 * name once and keeps them in a FindSearch object registered in the world's handle table.
 * FindNextFileW hands those names out one at a time until FindClose releases the handle.
 * Attributes distinguish only directories from normal files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>

#include <filesystem>
#include <system_error>
#include <vector>

#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Handles.h"
#include "winsim/sim/Paths.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace fs = std::filesystem;

namespace {

// Any errno not listed, such as ENOSPC, becomes ERROR_INVALID_PARAMETER.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    default: return ERROR_INVALID_PARAMETER;
  }
}

FILETIME ToFileTime(const struct timespec& ts) {
  // Seconds are shifted from the Unix epoch to the FILETIME epoch and scaled to 100-nanosecond
  // ticks, and nanoseconds below 100 are dropped. For example, tv_sec 0 with tv_nsec 150 gives
  // 11644473600 × 10^7 + 1 ticks.
  const uint64_t ticks = (uint64_t(ts.tv_sec) + 11644473600ull) * 10'000'000 + uint64_t(ts.tv_nsec) / 100;
  return FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

// '*' matches any run of characters, '?' one character; case-insensitive like NTFS.
bool MatchPattern(std::wstring_view pattern, std::wstring_view name) {
  // Worked example: "*.TXT" against "a.txt" lets the star skip 0, then 1 characters. After "a" is
  // skipped, the rest ".TXT" matches letter by letter. An empty pattern matches only an empty
  // name.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == L'*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchPattern(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != L'?' && std::towlower(pattern[0]) != std::towlower(name[0])) return false;
  return MatchPattern(pattern.substr(1), name.substr(1));
}

class FindSearch : public winsim::KernelObject {
 public:
  // Holds the full host paths of the matching entries in sorted order; next is the index of the
  // first one not yet reported.
  std::vector<fs::path> matches;
  size_t next = 0;
};

bool FillFindData(const fs::path& path, LPWIN32_FIND_DATAW data) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
  data->nFileSizeLow = DWORD(uint64_t(st.st_size) & 0xFFFFFFFFu);
  const std::wstring name = winsim::Utf8ToWide(path.filename().string());
  name.copy(data->cFileName, MAX_PATH - 1);
  return true;
}

}  // namespace

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  if (winsim::FailedByFault("CreateDirectoryW", ERROR_ACCESS_DENIED)) return FALSE;
  const fs::path host = winsim::HostPath(path);
  if (fs::exists(host)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  std::error_code ec;
  if (!fs::create_directory(host, ec)) {
    // A false result with no error code, as when a directory of that name appeared after the
    // exists check, is reported as ERROR_PATH_NOT_FOUND.
    SetLastError(ec ? ErrorFromErrno(ec.value()) : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  if (winsim::FailedByFault("GetFileAttributesW", ERROR_ACCESS_DENIED)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (stat(winsim::HostPath(path).c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
  if (winsim::FailedByFault("DeleteFileW", ERROR_ACCESS_DENIED)) return FALSE;
  const fs::path host = winsim::HostPath(path);
  // Directories are refused here with ERROR_ACCESS_DENIED rather than being left to unlink.
  if (fs::is_directory(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (winsim::FailedByFault("FindFirstFileW", ERROR_ACCESS_DENIED)) return INVALID_HANDLE_VALUE;
  std::wstring_view full(pattern);
  const size_t slash = full.find_last_of(L"\\/");
  const std::wstring_view namePattern = slash == std::wstring_view::npos ? full : full.substr(slash + 1);
  // A pattern with no separator, such as "*.ini", searches the host's current directory.
  // "C:\data\*.ini" searches HostPath of "C:\data" for "*.ini".
  const fs::path dir = slash == std::wstring_view::npos ? fs::path(".") : winsim::HostPath(full.substr(0, slash));
  auto search = std::make_shared<FindSearch>();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (MatchPattern(namePattern, winsim::Utf8ToWide(entry.path().filename().string()))) {
      search->matches.push_back(entry.path());
    }
  }
  if (ec) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Sorting makes the order independent of the host's listing order. Entries whose stat fails, for
  // instance because they were removed since the listing, are skipped. If none remain, no handle
  // is created.
  std::sort(search->matches.begin(), search->matches.end());
  while (search->next < search->matches.size()) {
    if (FillFindData(search->matches[search->next++], data)) {
      return winsim::World::Get().handles().Add(search);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto search = winsim::World::Get().handles().Get<FindSearch>(find);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  while (search->next < search->matches.size()) {
    if (FillFindData(search->matches[search->next++], data)) return TRUE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL WINAPI FindClose(HANDLE find) {
  // The type check keeps FindClose from closing a handle of another kind.
  if (!winsim::World::Get().handles().Get<FindSearch>(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}
