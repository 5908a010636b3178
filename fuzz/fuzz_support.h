// Helpers shared by the fuzz targets: a check that aborts (a finding for
// libFuzzer, a failure for the replay test) and a decoder of the line editor's echo.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/utf8.h"

namespace prog48::fuzz {

// Wide enough that the screen never wraps an entry of 126 characters, so the
// echo holds nothing but what the line editor drew.
inline constexpr int NO_WRAP_COLUMNS = 1000;

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The lines an echo shows: printable characters, "\b \b" erasing the last one,
// "\r\n" ending a line. Anything else in the echo is a broken invariant.
struct EchoLines {
  std::vector<std::string> complete;
  std::string partial;
};

// How many bytes the entry's last character takes: a UTF-8 character at its end goes whole.
inline std::size_t lastCharacterBytes(const std::string& entry) {
  std::size_t take = 1;
  for (std::size_t n = 2; n <= 4 && n <= entry.size(); ++n) {
    if (utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(entry.data() + entry.size() - n), n) == n) take = n;
  }
  return take;
}

inline EchoLines decodeEcho(std::string_view echo) {
  EchoLines lines;
  for (std::size_t i = 0; i < echo.size(); ++i) {
    const auto c = static_cast<unsigned char>(echo[i]);
    if (c == '\b') {
      require(echo.substr(i, 3) == "\b \b", "an erase is drawn as backspace, blank, backspace");
      require(!lines.partial.empty(), "nothing is erased on an empty entry");
      lines.partial.resize(lines.partial.size() - lastCharacterBytes(lines.partial));
      i += 2;
    } else if (c == '\r') {
      require(echo.substr(i, 2) == "\r\n", "a line end is drawn as CR LF");
      lines.complete.push_back(lines.partial);
      lines.partial.clear();
      ++i;
    } else {
      require(c >= 32 && c != 127, "only printable characters are echoed");
      lines.partial.push_back(static_cast<char>(c));
      require(lines.partial.size() <= 126, "the echo shows at most 126 characters of an entry");
    }
  }
  return lines;
}

}  // namespace prog48::fuzz
