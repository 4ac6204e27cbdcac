// Moving files: a host rename(2), which replaces an existing target atomically within one file
// system, as NTFS does for MoveFileEx on one volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "winsim/kernel.h"
#include "winsim/sim/Faults.h"
#include "winsim/sim/Paths.h"

namespace {

constexpr DWORD kSupportedFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

DWORD ErrorFromRenameErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EEXIST:
    case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Makes the rename itself durable: it lives in the directory that holds the new name.
void FlushDirectory(const std::filesystem::path& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (winsim::FailedByFault("MoveFileExW", ERROR_ACCESS_DENIED)) return FALSE;
  // Deleting by a null new name and delayed moves belong to the boot-time file renaming, which
  // the simulation has not.
  if (!existingFileName || !newFileName || (flags & ~kSupportedFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::filesystem::path from = winsim::HostPath(existingFileName);
  const std::filesystem::path to = winsim::HostPath(newFileName);
  struct stat source {};
  if (lstat(from.c_str(), &source) != 0) {
    SetLastError(ErrorFromRenameErrno(errno));
    return FALSE;
  }
  struct stat target {};
  if (lstat(to.c_str(), &target) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Windows replaces files only; a directory in the way is never removed.
    if (S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    SetLastError(ErrorFromRenameErrno(errno));
    return FALSE;
  }
  if (flags & MOVEFILE_WRITE_THROUGH) FlushDirectory(to.parent_path());
  return TRUE;
}
