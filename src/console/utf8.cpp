// UTF-8 validity: shortest forms only, no surrogates, nothing past U+10FFFF.
#include "console/utf8.h"

namespace prog48 {

std::size_t utf8LengthFromLead(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool utf8Prefix(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return true;
  const std::size_t length = utf8LengthFromLead(bytes[0]);
  if (length == 1 || n > length) return false;
  for (std::size_t i = 1; i < n; ++i) {
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      // The second byte rules out overlong forms, surrogates and code points past U+10FFFF.
      if (bytes[0] == 0xE0) low = 0xA0;
      if (bytes[0] == 0xED) high = 0x9F;
      if (bytes[0] == 0xF0) low = 0x90;
      if (bytes[0] == 0xF4) high = 0x8F;
    }
    if (bytes[i] < low || bytes[i] > high) return false;
  }
  return true;
}

std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t n) {
  if (n < 2 || utf8LengthFromLead(bytes[0]) != n || !utf8Prefix(bytes, n)) return 0;
  return n;
}

}  // namespace prog48
