// KeyReader: escape sequences (CSI, SS3, Alt+key) fold into one key.
#include "console/key_reader.h"

namespace prog48 {

namespace {

constexpr int ESC = 27;
constexpr int SEQUENCE_CUT = -2;  // the rest of a sequence did not follow in time

}  // namespace

int KeyReader::nextInSequence() {
  if (!terminal_.byteWaiting(ESCAPE_SEQUENCE_GAP_MS)) return SEQUENCE_CUT;
  return terminal_.readByte();
}

Key KeyReader::takeKey() {
  int b = pending_;
  pending_ = NO_PENDING_BYTE;
  if (b == NO_PENDING_BYTE) b = terminal_.readByte();
  if (b < 0) return {Key::Kind::Interrupted, 0};
  if (b != ESC || !terminal_.byteWaiting(ESCAPE_SEQUENCE_GAP_MS)) {
    return {Key::Kind::Character, static_cast<std::uint8_t>(b)};
  }
  const int intro = terminal_.readByte();
  if (intro < 0) return {Key::Kind::Interrupted, 0};
  if (intro < 0x20 || intro == 0x7F) {
    // Esc and then a control key (Enter, another Esc) typed fast: two keys.
    pending_ = intro;
    return {Key::Kind::Character, ESC};
  }
  int c = 0;
  if (intro == '[') {
    // CSI: parameter and intermediate bytes up to one final byte 0x40..0x7E.
    // The Linux console's F1..F5 send ESC [ [ A..E: the second '[' is no final.
    c = nextInSequence();
    if (c == '[') {
      c = nextInSequence();
    } else {
      while (c >= 0x20 && c <= 0x3F) c = nextInSequence();
    }
  } else if (intro == 'O') {
    c = nextInSequence();  // SS3: one final byte (F1..F4, keypad keys)
  }
  if (c == -1) return {Key::Kind::Interrupted, 0};
  // A sequence, a cut-off one, or Alt held with a key: a key without a character.
  return {Key::Kind::NoCharacter, 0};
}

}  // namespace prog48
