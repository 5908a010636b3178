// LineEditor: printable keys are stored and drawn, Backspace and Esc edit,
// Enter ends the line, every other key is ignored.
#include "console/line_editor.h"

namespace prog48 {

namespace {

constexpr std::uint8_t KEY_CTRL_A = 1;   // works as Esc
constexpr std::uint8_t KEY_BACKSPACE = 8;
constexpr std::uint8_t KEY_ENTER = 13;
constexpr std::uint8_t KEY_CTRL_S = 19;  // works as Backspace
constexpr std::uint8_t KEY_ESC = 27;
constexpr std::uint8_t KEY_DELETE = 127;  // what most terminals send for Backspace

}  // namespace

void LineEditor::eraseLast(InputLine& line) {
  if (line.length == 0) return;
  --line.length;
  screen_.draw("\b \b");
}

void LineEditor::collect(InputLine& line) {
  line.length = 0;
  line.position = 0;
  for (;;) {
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
    } else if (c >= 32 && line.length < MAX_LINE_CHARS) {
      line.chars[line.length++] = c;
      const char shown = static_cast<char>(c);
      screen_.draw(std::string_view(&shown, 1));
    }
  }
}

}  // namespace prog48
