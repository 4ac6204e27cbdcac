/*
 * Converts between UTF-8, wide strings and ANSI text one code point at a time. Code page 65001
 * goes through UTF-8. Every other code page is handled as Windows-1252, one byte per character,
 * with kCp1252High covering the bytes 0x80..0x9F.
 */
#include "winsim/sim/Text.h"

#include <cstdint>

namespace winsim {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined ones.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; returns U+FFFD for a malformed one and advances past it.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = uint8_t(s[i]);
  // The lead byte decides the length. For example, 0xE2 has top nibble 14, so extra is 2 and its
  // payload is 0xE2 & 0x0F = 0x02.
  int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
  if (extra < 0) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    // A truncated or broken sequence yields U+FFFD and skips the lead and valid continuation
    // bytes, so decoding resumes at the byte that broke it.
    if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80) {
      i += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out += wchar_t(DecodeUtf8(utf8, i));
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) EncodeUtf8(char32_t(c), out);
  return out;
}

std::string WideToAnsi(std::wstring_view wide, unsigned codePage) {
  if (codePage == 65001) return WideToUtf8(wide);
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    auto cp = char32_t(c);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += char(cp);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      // A zero entry never matches, so undefined bytes are never produced, and a character found
      // nowhere becomes '?'.
      if (kCp1252High[k] == cp && cp != 0) mapped = char(0x80 + k);
    }
    out += mapped;
  }
  return out;
}

std::wstring AnsiToWide(std::string_view ansi, unsigned codePage) {
  if (codePage == 65001) return Utf8ToWide(ansi);
  std::wstring out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    auto b = uint8_t(ch);
    char32_t cp = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
    // Undefined bytes, marked 0 in the table, become U+FFFD.
    out += wchar_t(cp == 0 ? 0xFFFD : cp);
  }
  return out;
}

}  // namespace winsim
