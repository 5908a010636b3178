// Fuzz target: the line editor fed any key stream through the in-memory
// terminal, line after line until the keys run out. Every line holds at most
// 126 printable characters and ends CR LF, the echo of each line shows exactly
// what was stored, and where no escape sequence can arise the line is what the
// key table makes of the keys.
#include <cstdint>
#include <string>

#include "console/input_line.h"
#include "console/key_reader.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "fuzz_support.h"
#include "testing/memory_terminal.h"

namespace {

using prog48::fuzz::require;

struct Interrupted {};

// The key table applied to plain key bytes (no Esc among them, and no byte
// that may start a UTF-8 character, whose keys depend on timing).
std::vector<std::string> expectedLines(std::string_view keys) {
  std::vector<std::string> lines;
  std::string entry;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto c = static_cast<unsigned char>(keys[i]);
    if (c == 8 || c == 127 || c == 19) {
      if (!entry.empty()) entry.pop_back();
    } else if (c == 1) {
      entry.clear();
    } else if (c == 13 || c == 10) {
      // Enter: CR, LF, or CR with LF right behind it.
      if (c == 13 && i + 1 < keys.size() && keys[i + 1] == '\n') ++i;
      lines.push_back(entry);
      entry.clear();
    } else if (c >= 32 && entry.size() < prog48::MAX_LINE_CHARS) {
      entry.push_back(keys[i]);
    }
  }
  return lines;
}

bool mayStartUtf8(std::string_view keys) {
  for (const char c : keys) {
    if (prog48::utf8LengthFromLead(static_cast<std::uint8_t>(c)) > 1) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace prog48;
  const std::string_view keys(reinterpret_cast<const char*>(data), size);
  MemoryTerminal terminal(fuzz::NO_WRAP_COLUMNS);
  terminal.type(keys);
  KeyReader reader(terminal);
  Screen screen(terminal);
  LineEditor editor(reader, screen, [&] {
    if (terminal.interruptPending()) throw Interrupted{};
  });

  std::vector<std::string> collected;
  std::size_t echoed = 0;
  InputLine line;
  for (;;) {
    try {
      editor.collect(line);
    } catch (const Interrupted&) {
      break;
    }
    screen.flush();
    require(line.length >= 2 && line.length <= MAX_LINE_CHARS + 2, "a line holds at most 126 characters and its end");
    require(line.chars[line.length - 2] == '\r' && line.chars[line.length - 1] == '\n', "a line ends CR LF");
    require(line.position == 0, "the read position starts at the line's first character");
    const std::string stored(line.chars.begin(), line.chars.begin() + static_cast<std::ptrdiff_t>(line.length - 2));
    for (const char c : stored) {
      require(static_cast<unsigned char>(c) >= 32 && c != 127, "only printable characters are stored");
    }
    const fuzz::EchoLines echo = fuzz::decodeEcho(std::string_view(terminal.output()).substr(echoed));
    require(echo.complete.size() == 1 && echo.partial.empty(), "one line's echo ends with its own CR LF");
    require(echo.complete.front() == stored, "the echo shows exactly the stored line");
    echoed = terminal.output().size();
    collected.push_back(stored);
  }
  require(terminal.keysLeft() == 0, "the editor takes keys until they run out");
  if (keys.find('\x1b') == std::string_view::npos && !mayStartUtf8(keys)) {
    require(collected == expectedLines(keys), "the lines follow the key table");
  }
  return 0;
}
