// KeyReader: turns the terminal's bytes into key presses. Cursor and function
// keys arrive as escape sequences and become one key without a character; an
// Esc with nothing right behind it is the Esc key itself.
#pragma once

#include <cstdint>

#include "platform/terminal.h"

namespace prog48 {

struct Key {
  enum class Kind { Character, NoCharacter, Interrupted };
  Kind kind;
  std::uint8_t code;  // for Character
};

class KeyReader {
 public:
  // How long the rest of an escape sequence may take to follow its Esc.
  static constexpr int ESCAPE_SEQUENCE_GAP_MS = 50;

  explicit KeyReader(Terminal& terminal) : terminal_(terminal) {}

  // Blocks for the next key; Interrupted when the interrupt flag rose instead.
  Key takeKey();

 private:
  // The next byte of an escape sequence, if it follows within the gap.
  int nextInSequence();

  // pending_ when no byte read behind an Esc waits to be the next key.
  static constexpr int NO_PENDING_BYTE = -3;

  Terminal& terminal_;
  int pending_ = NO_PENDING_BYTE;  // a byte read behind an Esc that belongs to the next key
};

}  // namespace prog48
