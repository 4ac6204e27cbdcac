/*
 * Parses a leading signed decimal integer from text or from a stream, clamping instead of
 * overflowing. Both readers feed digits through AddDigit, whose magnitude sticks at 2^63, and
 * Saturated maps that magnitude and the sign onto the target type.
 */
#include "app/NumberParsing.h"

#include <cctype>
#include <limits>

namespace {

template <typename T>
T Saturated(bool negative, uint64_t magnitude) {
  constexpr uint64_t maxPositive = uint64_t(std::numeric_limits<T>::max());
  // Example for int32: "-2147483648" gives magnitude 2147483648, above the maximum 2147483647, so
  // the minimum is returned, which is that very value.
  if (negative) return magnitude > maxPositive ? std::numeric_limits<T>::min() : T(-int64_t(magnitude));
  return magnitude > maxPositive ? std::numeric_limits<T>::max() : T(magnitude);
}

// Accumulates a digit into a magnitude that stops growing past any 64-bit value of interest.
uint64_t AddDigit(uint64_t magnitude, int digit) {
  constexpr uint64_t cap = uint64_t(1) << 63;
  // Below cap / 10 the result is at most 9223372036854775799, so it never wraps; from there on it
  // stays at cap.
  return magnitude >= cap / 10 ? cap : magnitude * 10 + uint64_t(digit);
}

template <typename T>
T ParseLeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = AddDigit(magnitude, text[i] - '0');
  }
  return Saturated<T>(negative, magnitude);
}

}  // namespace

int32_t ParseInt32(std::string_view text) { return ParseLeadingInteger<int32_t>(text); }

int64_t ParseInt64(std::string_view text) { return ParseLeadingInteger<int64_t>(text); }

std::optional<int32_t> ReadInt32(FILE* in) {
  int c = std::fgetc(in);
  while (c != EOF && std::isspace(c)) c = std::fgetc(in);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(in);
  }
  // After a sign with no digit, only the stopping character is pushed back; the sign stays read.
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, in);
    return std::nullopt;
  }
  uint64_t magnitude = 0;
  for (; c != EOF && std::isdigit(c); c = std::fgetc(in)) magnitude = AddDigit(magnitude, c - '0');
  if (c != EOF) std::ungetc(c, in);
  return Saturated<int32_t>(negative, magnitude);
}
