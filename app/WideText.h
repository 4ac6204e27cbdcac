#pragma once

#include <string>
#include <string_view>

// Conversions at the Windows boundary: the program's text is UTF-8, the wide API's is UTF-16
// (code page 65001 both ways). Empty on failure.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
