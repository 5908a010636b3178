// A name from the operator (a path, a port) as a one-line message can show it:
// control characters written as C escapes, so a newline in a name cannot
// start a line that looks like the program's own.
#pragma once

#include <string>
#include <string_view>

#include "system/hex_text.h"

namespace prog48 {

// "/dev/par\nport" stays one line: "/dev/par\\nport"; other text unchanged.
inline std::string shownText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += "\\x" + hexText(byte, 2).substr(2);
    }
  }
  return shown;
}

}  // namespace prog48
