// Text conversions inside winsim: UTF-8 (winsim's own strings and the host's file names), wide
// strings (one code point per wchar_t here) and the scene's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace winsim {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// The ANSI code page (1252 or 65001) to and from wide text; unmappable characters become '?'.
std::string WideToAnsi(std::wstring_view wide, unsigned codePage);
std::wstring AnsiToWide(std::string_view ansi, unsigned codePage);

}  // namespace winsim
