/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page API in two passes: one call
 * measures the result and a second fills a string of exactly that size. Empty input or a failed
 * measure gives an empty string.
 */
#include "app/WideText.h"

#include "platform/platform.h"

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(size_t(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), count);
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string utf8(size_t(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), count, nullptr, nullptr);
  return utf8;
}
