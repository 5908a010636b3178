// Screen: output to the terminal with the PC text screen's wrapping. A PC
// screen wraps as soon as a character lands in the last column; terminals defer
// that wrap, so the column is tracked here and the move to the next row is made
// explicitly. Carriage return, line feed and backspace move as on the PC.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace prog48 {

class Screen {
 public:
  explicit Screen(Terminal& terminal) : terminal_(terminal) {}

  // Draws the bytes at the cursor in one terminal write.
  void draw(std::string_view bytes);
  // Blanks the whole screen in the current colours and homes the cursor.
  void clear();

 private:
  Terminal& terminal_;
  int column_ = 0;
  std::string pending_;
};

}  // namespace prog48
