// Screen: immediate wrap after the last column, as on the PC.
#include "console/screen.h"

namespace prog48 {

void Screen::draw(std::string_view bytes) {
  const int width = terminal_.columns();
  pending_.clear();
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    pending_.push_back(ch);
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (c >= 32 && c != 127) {
      if (++column_ >= width) {
        pending_.append("\r\n");
        column_ = 0;
      }
    }
  }
  terminal_.write(pending_);
}

void Screen::clear() {
  terminal_.write("\x1b[H\x1b[2J");
  column_ = 0;
}

}  // namespace prog48
