// MemoryTerminal: scripted keys in, drawn bytes kept.
#include "testing/memory_terminal.h"

namespace prog48 {

std::size_t MemoryTerminal::keysLeft() const {
  std::size_t n = 0;
  for (const int k : keys_) n += k != GAP;
  return n;
}

void MemoryTerminal::skipGaps() {
  while (!keys_.empty() && keys_.front() == GAP) keys_.pop_front();
}

int MemoryTerminal::readByte() {
  if (interrupt_) return -1;
  skipGaps();
  if (keys_.empty()) {
    interrupt_ = true;  // the script is over: behave as a hung-up terminal
    return -1;
  }
  const int b = keys_.front();
  keys_.pop_front();
  return b;
}

bool MemoryTerminal::byteWaiting(int timeoutMs) {
  if (!keys_.empty() && keys_.front() == GAP) {
    if (timeoutMs > 0) {
      keys_.pop_front();  // the wait outlasts the pause
      return false;
    }
    skipGaps();
  }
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
