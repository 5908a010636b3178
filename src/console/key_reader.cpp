// KeyReader: escape sequences (CSI, SS3, Alt+key) fold into one key; so do a
// UTF-8 character's bytes and Enter sent as CR LF.
#include "console/key_reader.h"

#include "console/utf8.h"

namespace prog48 {

namespace {

constexpr int ESC = 27;
constexpr int CR = 13;
constexpr int LF = 10;
constexpr int SEQUENCE_CUT = -2;  // the rest of a sequence did not follow in time

}  // namespace

int KeyReader::nextByte() {
  if (!pending_.empty()) {
    const int b = pending_.front();
    pending_.pop_front();
    return b;
  }
  int b = terminal_.readByte();
  if (lfMayFollow_ && b == LF) b = terminal_.readByte();  // CR LF was one Enter
  lfMayFollow_ = false;
  return b;
}

bool KeyReader::keyWaiting(int timeoutMs) {
  if (!pending_.empty()) return true;
  if (lfMayFollow_ && terminal_.byteWaiting(0)) {
    lfMayFollow_ = false;
    const int b = terminal_.readByte();
    if (b != LF) {
      if (b >= 0) pending_.push_back(b);
      return true;
    }
  }
  return terminal_.byteWaiting(timeoutMs);
}

int KeyReader::nextInSequence() {
  if (!pending_.empty()) return nextByte();
  if (!terminal_.byteWaiting(ESCAPE_SEQUENCE_GAP_MS)) return SEQUENCE_CUT;
  return terminal_.readByte();
}

Key KeyReader::takeKey() {
  const int b = nextByte();
  if (b < 0) return {Key::Kind::Interrupted, 0};
  // Enter may come as CR, as LF (keys typed before raw mode, when the line
  // discipline still turned CR into LF), or as CR LF (serial lines, telnet).
  if (b == LF) return {Key::Kind::Character, CR};
  if (b == CR) {
    // An LF already waiting behind the CR belongs to it; it is dropped when
    // it is taken, so nothing is read ahead here.
    if (!pending_.empty()) {
      if (pending_.front() == LF) pending_.pop_front();
    } else {
      lfMayFollow_ = terminal_.byteWaiting(0);
    }
    return {Key::Kind::Character, CR};
  }
  if (const std::size_t length = utf8LengthFromLead(static_cast<std::uint8_t>(b)); length > 1)
    return utf8Key(b, length);
  if (b != ESC || (pending_.empty() && !terminal_.byteWaiting(ESCAPE_SEQUENCE_GAP_MS))) {
    return {Key::Kind::Character, static_cast<std::uint8_t>(b)};
  }
  const int intro = nextByte();
  if (intro < 0) return {Key::Kind::Interrupted, 0};
  if (intro < 0x20 || intro == 0x7F) {
    // Esc and then a control key (Enter, another Esc) typed fast: two keys.
    pending_.push_front(intro);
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

Key KeyReader::utf8Key(int lead, std::size_t length) {
  Key key{Key::Kind::Character, static_cast<std::uint8_t>(lead)};
  key.bytes[0] = static_cast<std::uint8_t>(lead);
  std::size_t have = 1;
  while (have < length) {
    const int c = nextInSequence();
    if (c == -1) return {Key::Kind::Interrupted, 0};
    if (c == SEQUENCE_CUT) break;
    key.bytes[have++] = static_cast<std::uint8_t>(c);
    if (utf8SequenceLength(key.bytes.data(), have) == 0 && !utf8Prefix(key.bytes.data(), have)) break;
  }
  if (have == length && utf8SequenceLength(key.bytes.data(), have) == length) {
    key.length = static_cast<std::uint8_t>(length);
    return key;
  }
  // Not one character: the lead byte is a key of its own, the bytes read after it come next.
  for (std::size_t i = have; i > 1; --i) pending_.push_front(key.bytes[i - 1]);
  key.length = 1;
  return key;
}

}  // namespace prog48
