/*
 * Checks that FormatHandle writes a pointer value as sixteen zero-padded lower-case hex digits
 * with no "0x" prefix, from zero up to the all-ones maximum, which assumes 64-bit pointers.
 */
#include "app/HandleText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// What the Windows build's "%p" writes for the same handles.
TEST(HandleTextTest, SixteenLowerCaseDigitsWithoutPrefix) {
  struct Case {
    uintptr_t handle;
    const char* text;
  };
  const Case cases[] = {
      {0, "0000000000000000"},
      {0x2A00, "0000000000002a00"},
      {0xBEEF0, "00000000000beef0"},
      {UINTPTR_MAX, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(FormatHandle(reinterpret_cast<const void*>(c.handle)).digits), c.text) << c.handle;
  }
}

}  // namespace
