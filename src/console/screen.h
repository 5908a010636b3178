// Screen: output to the terminal with the PC text screen's wrapping. A PC
// screen wraps as soon as a character lands in the last column; terminals defer
// that wrap, so the column is tracked here and the move to the next row is made
// explicitly. Carriage return, line feed and backspace move as on the PC; a
// UTF-8 character takes one column. What is drawn is gathered and handed to the
// terminal by flush() (the console flushes before every wait), when
// FLUSH_BYTES have gathered, or once the oldest of it has waited MAX_HOLD, so
// a run of values shows while the chip work goes on, at a fraction of the
// cost of one terminal write per value.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "system/terminal.h"

namespace prog48 {

class Screen {
 public:
  explicit Screen(Terminal& terminal) : terminal_(terminal) {}

  static constexpr std::size_t FLUSH_BYTES = 4096;
  static constexpr std::chrono::milliseconds MAX_HOLD{10};

  // Draws the bytes at the cursor.
  void draw(std::string_view bytes);
  // Blanks the whole screen in the current colours and homes the cursor.
  void clear();
  // Hands everything drawn to the terminal, in one write.
  void flush();

 private:
  Terminal& terminal_;
  int column_ = 0;
  std::string pending_;
  std::chrono::steady_clock::time_point pendingSince_;
};

}  // namespace prog48
