// KeyReader: escape sequences (CSI, SS3, Alt+key) fold into one key.
#include "console/key_reader.h"

namespace prog48 {

namespace {

constexpr int ESC = 27;

}  // namespace

Key KeyReader::takeKey() {
  const int b = terminal_.readByte();
  if (b < 0) return {Key::Kind::Interrupted, 0};
  if (b != ESC || !terminal_.byteWaiting(ESCAPE_SEQUENCE_GAP_MS)) {
    return {Key::Kind::Character, static_cast<std::uint8_t>(b)};
  }
  const int intro = terminal_.readByte();
  if (intro < 0) return {Key::Kind::Interrupted, 0};
  if (intro == '[') {
    // CSI: parameter and intermediate bytes up to one final byte 0x40..0x7E.
    // The Linux console's F1..F5 send ESC [ [ A..E: the second '[' is no final.
    int c = terminal_.readByte();
    if (c == '[') c = terminal_.readByte();
    else
      while (c >= 0x20 && c <= 0x3F) c = terminal_.readByte();
    if (c < 0) return {Key::Kind::Interrupted, 0};
  } else if (intro == 'O') {
    // SS3: one final byte (F1..F4, keypad keys).
    if (terminal_.readByte() < 0) return {Key::Kind::Interrupted, 0};
  }
  // Anything else is Alt held with a key: still a key without a character.
  return {Key::Kind::NoCharacter, 0};
}

}  // namespace prog48
