// Fuzz target: the number entry fed any key stream through the console. It
// never crashes; it gives the value of the first entry typed (as converted by
// convertNumber and by an independent conversion), or code 106 and 0; and it
// leaves the character that ended the entry unread.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/io_codes.h"
#include "console/number_entry.h"
#include "fuzz_support.h"
#include "system/exit_status.h"
#include "testing/console_fixture.h"

namespace {

using prog48::fuzz::require;

// The entry's value by the standard library's conversion, range-checked by hand.
std::optional<std::int32_t> referenceValue(std::string_view entry) {
  bool negative = false;
  if (!entry.empty() && (entry[0] == '+' || entry[0] == '-')) {
    negative = entry[0] == '-';
    entry.remove_prefix(1);
  }
  const bool hex = !entry.empty() && entry[0] == '$';
  if (hex) entry.remove_prefix(1);
  if (entry.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const char* end = entry.data() + entry.size();
  const auto [stop, error] = std::from_chars(entry.data(), end, magnitude, hex ? 16 : 10);
  if (error != std::errc{} || stop != end) return std::nullopt;
  if (magnitude > (hex ? 0xFFFFFFFFull : 2147483647ull)) return std::nullopt;
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace prog48;
  ConsoleFixture f(fuzz::NO_WRAP_COLUMNS);
  MemoryTerminal& terminal = f.terminal;
  Console& console = f.console;
  terminal.type(std::string_view(reinterpret_cast<const char*>(data), size));

  std::int32_t result = 0;
  try {
    result = readNumber(console);
  } catch (const ProcessEnded& ended) {
    // The keys ran out before an entry was complete: the terminal hung up.
    require(ended.status == EXIT_INTERRUPTED, "a hang-up ends with status 255");
    require(f.shown().ends_with("^C\r\n"), "the ending draws ^C");
    return 0;
  }

  const fuzz::EchoLines lines = fuzz::decodeEcho(f.shown());
  std::string text;
  for (const std::string& line : lines.complete) text += line + "\r\n";
  require(lines.partial.empty(), "every line taken was ended by Enter");

  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  require(start < text.size(), "an entry was found in the lines typed");
  std::size_t stop = start;
  while (stop < text.size() && static_cast<unsigned char>(text[stop]) > 32) ++stop;
  require(stop < text.size(), "the entry ends within its line");
  const std::size_t lastLineStart = text.size() - lines.complete.back().size() - 2;
  require(start >= lastLineStart, "no line is taken after the entry's own");
  const std::string entry = text.substr(start, std::min(stop - start, MAX_TOKEN_CHARS));

  const auto converted = convertNumber(entry);
  require(converted == referenceValue(entry), "convertNumber agrees with the reference conversion");
  if (converted) {
    require(console.ioStatus().code() == 0, "a valid entry leaves IoStatus at 0");
    require(result == *converted, "a valid entry gives its value");
  } else {
    require(console.ioStatus().code() == ERR_BAD_NUMBER, "an invalid entry stores 106");
    require(result == 0, "an invalid entry gives 0");
  }
  require(console.peekChar() == static_cast<unsigned char>(text[stop]), "the character ending the entry stays unread");
  return 0;
}
