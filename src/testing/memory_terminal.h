// MemoryTerminal: a Terminal held in memory for tests. Keys come from a script;
// everything drawn is kept. When the script runs out the terminal acts as one
// that hung up (the interrupt flag rises), so a program under test always ends.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "system/terminal.h"

namespace prog48 {

class MemoryTerminal : public Terminal {
 public:
  explicit MemoryTerminal(int columns = 80) : columns_(columns) {}

  void type(std::string_view keys) {
    for (const char c : keys) keys_.push_back(static_cast<unsigned char>(c));
  }
  // A pause in the typing: a wait for the next key with a timeout ends here
  // without one (an Esc followed by a pause is the Esc key, not a sequence).
  void pause() { keys_.push_back(GAP); }
  void raiseInterrupt() { interrupt_ = true; }
  // Called after every write, with the number of writes so far: lets a test press
  // the interrupt key at a chosen moment.
  std::function<void(int)> onWrite;

  const std::string& output() const { return output_; }
  void clearOutput() { output_.clear(); }
  bool restored() const { return restored_; }
  // Key bytes not yet read (pauses don't count).
  std::size_t keysLeft() const;

  void start() override {}
  int readByte() override;
  bool byteWaiting(int timeoutMs) override;
  void write(std::string_view bytes) override;
  int columns() override { return columns_; }
  bool interruptPending() override { return interrupt_; }
  void clearInterrupt() override { interrupt_ = false; }
  void discardInput() override { keys_.clear(); }
  void restore() override { restored_ = true; }
  bool showsStandardOutput() override { return standardOutputHere; }
  // Whether standard output is this terminal; true as on a plain start from a shell.
  bool standardOutputHere = true;

 private:
  static constexpr int GAP = -1;
  void skipGaps();

  std::deque<int> keys_;
  std::string output_;
  int columns_;
  static constexpr int HANG_UP_AFTER_EMPTY_POLLS = 1000;
  int writes_ = 0;
  int emptyPolls_ = 0;
  bool interrupt_ = false;
  bool restored_ = false;
};

}  // namespace prog48
