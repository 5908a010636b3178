// Screen: immediate wrap after the last column, as on the PC.
#include "console/screen.h"

#include <cstdint>

#include "console/utf8.h"

namespace prog48 {

void Screen::draw(std::string_view bytes) {
  // The hold time runs from the first byte put into an empty buffer, not from the latest draw.
  if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
  const int width = terminal_.columns();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t c = data[i];
    const std::size_t length = utf8LengthFromLead(c);
    // The size test keeps the validity check from reading past the end of bytes.
    if (length > 1 && i + length <= bytes.size() && utf8SequenceLength(data + i, length) == length) {
      pending_.append(bytes.substr(i, length));
      i += length - 1;
    } else {
      pending_.push_back(static_cast<char>(c));
      if (c == '\r') {
        column_ = 0;
        continue;
      }
      if (c == '\b') {
        if (column_ > 0) --column_;
        continue;
      }
      if (c < 32 || c == 127) continue;
    }
    // At width 80 the 80th character brings column_ to 80, so the wrap follows it at once and
    // counting restarts at 0.
    if (++column_ >= width) {
      pending_.append("\r\n");
      column_ = 0;
    }
  }
  // Age is tested only here, so a short last piece stays held until a later draw or flush().
  if (pending_.size() >= FLUSH_BYTES || std::chrono::steady_clock::now() - pendingSince_ >= MAX_HOLD) flush();
}

void Screen::clear() {
  if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
  pending_.append("\x1b[H\x1b[2J");
  column_ = 0;
}

void Screen::flush() {
  if (pending_.empty()) return;
  terminal_.write(pending_);
  pending_.clear();
}

}  // namespace prog48
