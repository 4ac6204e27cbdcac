/*
 * Tests the integer helpers. ParseInt32 and ParseInt64 read a string as atoi does: they skip
 * leading blanks, take one optional sign and stop at the first non-digit, yielding 0 when no digit
 * is found. Unlike atoi, they clamp out-of-range values to the type's limits. ReadInt32 reads one
 * integer from a FILE stream the way scanf does and returns an empty optional when no integer can
 * be read.
 */
#include "app/NumberParsing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(NumberParsingTest, ParsesLikeAtoiAndSaturatesInsteadOfOverflowing) {
  struct Case {
    const char* text;
    int32_t value32;
    int64_t value64;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"6", 6, 6},
      {"  -12", -12, -12},
      {"+7", 7, 7},
      {"4x", 4, 4},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"2147483647", INT32_MAX, 2147483647},
      {"2147483648", INT32_MAX, 2147483648},
      {"-2147483648", INT32_MIN, -2147483648ll},
      {"-2147483649", INT32_MIN, -2147483649ll},
      {"99999999999", INT32_MAX, 99999999999ll},
      {"9223372036854775808", INT32_MAX, INT64_MAX},
      {"-99999999999999999999999", INT32_MIN, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt32(c.text), c.value32) << c.text;
    EXPECT_EQ(ParseInt64(c.text), c.value64) << c.text;
  }
}

TEST(NumberParsingTest, ReadsIntegersFromAStreamLikeScanf) {
  struct Case {
    std::string input;
    std::optional<int32_t> first;
    std::optional<int32_t> second;  // what a second read then finds
  };
  const Case cases[] = {
      {"3\n2\n", 3, 2},
      {"  \n 5 6", 5, 6},
      {"x\n2\n", std::nullopt, std::nullopt},  // the letter stays and stops the next read too
      {"-4\n", -4, std::nullopt},
      {"99999999999 1", INT32_MAX, 1},
      {"-99999999999 1", INT32_MIN, 1},
      {"", std::nullopt, std::nullopt},
      {"7", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    // The stream is rewound after writing so that the reads start at its first byte.
    FILE* in = tmpfile();
    std::fputs(c.input.c_str(), in);
    std::rewind(in);
    EXPECT_EQ(ReadInt32(in), c.first) << c.input;
    EXPECT_EQ(ReadInt32(in), c.second) << c.input;
    std::fclose(in);
  }
}

}  // namespace
