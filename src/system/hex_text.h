// Hexadecimal text both ways, for every message and parser of the program:
// "0x378", "0x07f", the value of one digit, and a number as the operator
// writes one (decimal, 0x hex or $ hex), for the command line and the port
// backends' own options alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "system/exit_status.h"
#include "system/failure.h"

namespace prog48 {

// At least minDigits lower-case digits, no prefix: hexDigits(0x3c, 4) "003c".
// The program's one hexadecimal writer; the forms below are made of it.
inline std::string hexDigits(std::uint64_t value, int minDigits = 1) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", minDigits, static_cast<unsigned long long>(value));
  return text;
}

// "0x" and at least minDigits lower-case digits: hexText(0x378) "0x378", hexText(0x7f, 3) "0x07f".
inline std::string hexText(std::uint64_t value, int minDigits = 1) { return "0x" + hexDigits(value, minDigits); }

// Two digits a byte, in order: a digest as lists and reports write it.
inline std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += hexDigits(bytes[i], 2);
  return text;
}

// A chip address as messages show it ("0x7ff"), and a byte ("0x3c").
inline std::string addressText(std::uint32_t address) { return hexText(address, 3); }
inline std::string byteText(int value) { return hexText(static_cast<std::uint32_t>(value), 2); }

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Any value past 32 bits is held as this one, so that a number too large gets
// its option's own range message rather than "not a number".
inline constexpr std::uint64_t PAST_32_BITS = 0x1'0000'0000;

// "4096", "0x1000" or "$1000": the value (PAST_32_BITS for any larger one);
// nothing for anything else (a sign, no digit, a digit outside its radix).
inline std::optional<std::uint64_t> numberValue(std::string_view text) {
  int radix = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
    radix = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), PAST_32_BITS);
  }
  return value;
}

// An option's number as the operator gave it: its value, or EXIT_USAGE and
// why not ("-0" is zero; any other number after a minus is negative).
struct OptionNumber : Failure {
  std::uint64_t value = 0;
};
inline OptionNumber optionNumber(const std::string& option, const std::string& text) {
  const bool minus = text.starts_with("-");
  const auto value = numberValue(minus ? std::string_view(text).substr(1) : std::string_view(text));
  if (!value)
    return failedWith<OptionNumber>(EXIT_USAGE, option + " " + text + ": not a number (decimal, 0x hex or $ hex)");
  if (minus && *value != 0) return failedWith<OptionNumber>(EXIT_USAGE, option + " " + text + ": a negative number");
  OptionNumber number;
  number.value = *value;
  return number;
}

}  // namespace prog48
