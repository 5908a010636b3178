// Screen: output to the terminal with the PC text screen's wrapping. A PC
// screen wraps as soon as a character lands in the last column; terminals defer
// that wrap, so the column is tracked here and the move to the next row is made
// explicitly. Carriage return, line feed and backspace move as on the PC; a
// UTF-8 character takes one column. What is drawn is gathered and handed to the
// terminal by flush() (the console flushes before every wait), or when
// FLUSH_BYTES have gathered.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace prog48 {

class Screen {
 public:
  explicit Screen(Terminal& terminal) : terminal_(terminal) {}

  static constexpr std::size_t FLUSH_BYTES = 4096;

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
};

}  // namespace prog48
