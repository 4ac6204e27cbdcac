/*
 * Reads the four version numbers from the running executable's fixed version resource and formats
 * them as dotted text. On any failure it returns the all-zero version with found false.
 */
#include "diag/FileVersion.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"

std::string FileVersion::ToString() const {
  char text[32];
  // Each part prints at most five digits, so the longest text is "65535.65535.65535.65535": 23
  // characters plus the terminator, which fits in 32.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return text;
}

FileVersion ReadProgramFileVersion() {
  FileVersion version;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path cut at MAX_PATH fills the buffer exactly, so it is rejected instead of read.
  if (length == 0 || length >= MAX_PATH) return version;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return version;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return version;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The root query "\\" returns the fixed block. A null or shorter block is rejected.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    return version;
  }
  // The high word comes first: dwFileVersionMS 0x00010002 gives major 1 and minor 2.
  version.parts[0] = HIWORD(fixed->dwFileVersionMS);
  version.parts[1] = LOWORD(fixed->dwFileVersionMS);
  version.parts[2] = HIWORD(fixed->dwFileVersionLS);
  version.parts[3] = LOWORD(fixed->dwFileVersionLS);
  version.found = true;
  return version;
}
