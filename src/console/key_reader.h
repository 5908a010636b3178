// KeyReader: turns the terminal's bytes into key presses. Cursor and function
// keys arrive as escape sequences and become one key without a character; an
// Esc with nothing right behind it is the Esc key itself. A UTF-8 character's
// bytes are one key; LF, and CR followed at once by LF, are Enter (CR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "system/terminal.h"

namespace prog48 {

struct Key {
  enum class Kind { Character, NoCharacter, Interrupted };
  Kind kind;
  std::uint8_t code;                    // for Character: its first byte
  std::array<std::uint8_t, 4> bytes{};  // for a UTF-8 character: its bytes
  std::uint8_t length = 1;              // how many of bytes (1: the key is code alone)
};

class KeyReader {
 public:
  // How long the rest of an escape sequence may take to follow its Esc.
  static constexpr int ESCAPE_SEQUENCE_GAP_MS = 50;

  explicit KeyReader(Terminal& terminal) : terminal_(terminal) {}

  // Blocks for the next key; Interrupted when the interrupt flag rose instead.
  Key takeKey();
  // True when a key arrives within timeoutMs (0: only look); the key is not
  // taken. The LF of a CR LF does not count.
  bool keyWaiting(int timeoutMs);

 private:
  // The next byte: one read ahead and given back first, else the terminal's.
  int nextByte();
  // The next byte of an escape or UTF-8 sequence, if it follows within the gap.
  int nextInSequence();
  Key utf8Key(int lead, std::size_t length);

  Terminal& terminal_;
  std::deque<int> pending_;   // bytes read ahead of their key (behind an Esc, a broken UTF-8 lead)
  bool lfMayFollow_ = false;  // a CR was taken with a byte already behind it
};

}  // namespace prog48
