// Number entry: token scanning and the 32-bit conversion rules.
#include "console/number_entry.h"

#include <string>

#include "console/console.h"
#include "console/io_codes.h"
#include "system/hex_text.h"

namespace prog48 {

std::optional<std::int32_t> convertNumber(std::string_view entry) {
  std::size_t i = 0;
  bool negative = false;
  if (i < entry.size() && (entry[i] == '+' || entry[i] == '-')) {
    negative = entry[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  if (i < entry.size() && entry[i] == '$') {
    ++i;
    if (i == entry.size()) return std::nullopt;
    for (; i < entry.size(); ++i) {
      const int d = hexDigitValue(entry[i]);
      // Leading zeros cost nothing: $000000001 gives 1, while the ninth digit of $100000000 finds
      // the top four bits in use and fails.
      if (d < 0 || (value >> 28) != 0) return std::nullopt;  // a 1 bit would be shifted out
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
  } else {
    if (i == entry.size()) return std::nullopt;
    for (; i < entry.size(); ++i) {
      const char c = entry[i];
      if (c < '0' || c > '9') return std::nullopt;
      const auto d = static_cast<std::uint32_t>(c - '0');
      // Tested before multiplying, so value never passes 2147483647. At 214748364 the digit 7
      // gives the bound 214748364 and passes, 8 gives 214748363 and fails; decimal -2147483648 is
      // therefore refused too.
      if (value > (2147483647u - d) / 10u) return std::nullopt;
      value = value * 10u + d;
    }
  }
  // Negating as unsigned wraps instead of overflowing, so -$80000000 stays INT32_MIN.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int32_t readNumber(Console& console) {
  IoStatus& status = console.ioStatus();
  if (status.failed()) return 0;
  while (console.peekChar() <= 32) console.advance();
  std::string entry;
  // The line always ends in a carriage return, so the entry ends within it.
  for (std::uint8_t c = console.peekChar(); c > 32; c = console.peekChar()) {
    // Characters past the limit are dropped but still consumed, so they cannot be taken for the
    // next entry.
    if (entry.size() < MAX_TOKEN_CHARS) entry.push_back(static_cast<char>(c));
    console.advance();
  }
  const auto value = convertNumber(entry);
  if (!value) {
    status.store(ERR_BAD_NUMBER);
    return 0;
  }
  return *value;
}

}  // namespace prog48
