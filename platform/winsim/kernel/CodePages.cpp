/*
 * Converts strings between UTF-8 or code page 1252 and UTF-16, the only two multibyte pages the
 * simulation supports, with CP_ACP resolved to the simulated scene's ANSI code page. Both
 * conversion functions check their arguments, measure the input, hand the conversion to winsim's
 * Text helpers and share CopyOut for the size query and the copy.
 */
#include <algorithm>
#include <cstring>

#include "winsim/kernel.h"
#include "winsim/sim/Text.h"
#include "winsim/sim/World.h"

namespace {

// CP_ACP goes through GetACP, so it follows the running world's setting.
UINT EffectiveCodePage(UINT codePage) {
  return codePage == CP_ACP ? GetACP() : codePage;
}

// Copies a converted string out the way both conversion functions do: a count of -1 means the
// input was NUL-terminated and the terminator is part of the output; a zero output size asks for
// the size needed.
template <typename Char>
int CopyOut(const std::basic_string<Char>& converted, Char* out, int outCount) {
  const int needed = int(converted.size());
  if (outCount == 0) return needed;
  // Nothing is written to a short buffer: needing 4 with room for 3 returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  if (needed > outCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), out);
  return needed;
}

}  // namespace

UINT WINAPI GetACP() {
  // With no running World the page is 1252, one of the two pages the converters accept.
  return winsim::World::Running() ? winsim::World::Get().scene().os.ansiCodePage : 1252;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount) {
  // A zero input count is an error rather than an empty result; a negative output count, or a
  // positive one with no buffer, is rejected before any input is read.
  if (!multiByte || multiByteCount == 0 || wideCount < 0 || (wideCount > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = multiByteCount < 0 ? std::strlen(multiByte) + 1 : size_t(multiByteCount);
  const UINT cp = EffectiveCodePage(codePage);
  // Any other page fails with ERROR_INVALID_PARAMETER, including one that the scene's ANSI code
  // page supplies through CP_ACP.
  if (cp != CP_UTF8 && cp != 1252) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view in(multiByte, length);
  std::wstring converted = cp == CP_UTF8 ? winsim::Utf8ToWide(in) : winsim::AnsiToWide(in, cp);
  return CopyOut(converted, wide, wideCount);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR, LPBOOL usedDefaultChar) {
  if (!wide || wideCount == 0 || multiByteCount < 0 || (multiByteCount > 0 && !multiByte)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = wideCount < 0 ? std::wcslen(wide) + 1 : size_t(wideCount);
  const UINT cp = EffectiveCodePage(codePage);
  if (cp != CP_UTF8 && cp != 1252) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring_view in(wide, length);
  std::string converted = cp == CP_UTF8 ? winsim::WideToUtf8(in) : winsim::WideToAnsi(in, cp);
  // The default-character flag is always reported FALSE.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  return CopyOut(converted, multiByte, multiByteCount);
}
