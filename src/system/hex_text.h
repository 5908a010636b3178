// Hexadecimal text both ways, for every message and parser of the program:
// "0x378", "0x07f" and the value of one digit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace prog48 {

// "0x" and at least minDigits lower-case digits: hexText(0x378) "0x378", hexText(0x7f, 3) "0x07f".
inline std::string hexText(std::uint32_t value, int minDigits = 1) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", minDigits, unsigned(value));
  return text;
}

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace prog48
