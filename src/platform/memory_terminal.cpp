// MemoryTerminal: scripted keys in, drawn bytes kept.
#include "platform/memory_terminal.h"

namespace prog48 {

int MemoryTerminal::readByte() {
  if (interrupt_) return -1;
  if (keys_.empty()) {
    interrupt_ = true;  // the script is over: behave as a hung-up terminal
    return -1;
  }
  const int b = keys_.front();
  keys_.pop_front();
  return b;
}

bool MemoryTerminal::byteWaiting(int) {
  if (!keys_.empty()) {
    emptyPolls_ = 0;
    return true;
  }
  // A program polling an exhausted script would wait forever: after many empty
  // looks, hang up as a real terminal would.
  if (++emptyPolls_ >= HANG_UP_AFTER_EMPTY_POLLS) interrupt_ = true;
  return false;
}

void MemoryTerminal::write(std::string_view bytes) {
  output_.append(bytes);
  ++writes_;
  if (onWrite) onWrite(writes_);
}

}  // namespace prog48
