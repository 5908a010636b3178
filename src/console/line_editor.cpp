// LineEditor: printable keys are stored and drawn, Backspace and Esc edit,
// Enter ends the line, every other key is ignored.
#include "console/line_editor.h"

#include "console/utf8.h"

namespace prog48 {

namespace {

constexpr std::uint8_t KEY_CTRL_A = 1;  // works as Esc
constexpr std::uint8_t KEY_BACKSPACE = 8;
constexpr std::uint8_t KEY_ENTER = 13;
constexpr std::uint8_t KEY_CTRL_S = 19;  // works as Backspace
constexpr std::uint8_t KEY_ESC = 27;
constexpr std::uint8_t KEY_DELETE = 127;  // what most terminals send for Backspace

}  // namespace

void LineEditor::eraseLast(InputLine& line) {
  if (line.length == 0) return;
  // A UTF-8 character at the end goes whole: it took one column.
  std::size_t take = 1;
  for (std::size_t n = 2; n <= 4 && n <= line.length; ++n) {
    if (utf8SequenceLength(&line.chars[line.length - n], n) == n) take = n;
  }
  line.length -= take;
  screen_.draw("\b \b");
}

void LineEditor::collect(InputLine& line) {
  line.length = 0;
  line.position = 0;
  for (;;) {
    screen_.flush();  // everything drawn so far is seen before the wait for a key
    const Key key = keys_.takeKey();
    actOnInterrupt_();
    if (key.kind != Key::Kind::Character) continue;
    const std::uint8_t c = key.code;
    if (c == KEY_BACKSPACE || c == KEY_DELETE || c == KEY_CTRL_S) {
      eraseLast(line);
    } else if (c == KEY_ESC || c == KEY_CTRL_A) {
      while (line.length > 0) eraseLast(line);
    } else if (c == KEY_ENTER) {
      screen_.draw("\r\n");
      line.chars[line.length++] = '\r';
      line.chars[line.length++] = '\n';
      line.position = 0;
      return;
    } else if (c >= 32 && line.length + key.length <= MAX_LINE_CHARS) {
      for (std::size_t i = 0; i < key.length; ++i) line.chars[line.length++] = key.length > 1 ? key.bytes[i] : c;
      screen_.draw(std::string_view(reinterpret_cast<const char*>(&line.chars[line.length - key.length]), key.length));
    }
  }
}

}  // namespace prog48
