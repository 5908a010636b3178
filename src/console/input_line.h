// InputLine: the line last typed and the read position in it. Every read of
// the console takes its characters from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace prog48 {

inline constexpr std::size_t MAX_LINE_CHARS = 126;

struct InputLine {
  // The typed characters, then carriage return and line feed.
  std::array<std::uint8_t, MAX_LINE_CHARS + 2> chars{};
  std::size_t length = 0;
  std::size_t position = 0;

  bool usedUp() const { return position >= length; }
};

}  // namespace prog48
