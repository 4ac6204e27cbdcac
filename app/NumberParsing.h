#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

// Integers typed by people or passed by hosts, read with C's atoi/scanf("%d") rules but without
// their undefined behaviour on overflow: a value too large for the type becomes the largest value
// of its sign.

// atoi rules: leading white space, an optional sign, then digits up to the first non-digit;
// 0 when there are no digits.
int32_t ParseInt32(std::string_view text);
int64_t ParseInt64(std::string_view text);

// scanf("%d") rules on a stream: skips white space, reads an optional sign and digits. Empty
// when no integer could be read; the character that stopped it stays in the stream.
std::optional<int32_t> ReadInt32(FILE* in);
