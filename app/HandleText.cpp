/*
 * Formats a pointer's value as 16 zero-padded lower-case hex digits in a fixed 17-byte buffer.
 */
#include "app/HandleText.h"

#include <cstdint>
#include <cstdio>

HandleText FormatHandle(const void* handle) {
  HandleText text{};
  std::snprintf(text.digits, sizeof text.digits, "%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}
