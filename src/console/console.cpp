// Console: dialogue, sticky I/O status and the program's ends.
#include "console/console.h"

#include <cstdio>
#include <cstdlib>

#include "console/io_codes.h"
#include "system/exit_status.h"

namespace prog48 {

namespace {

constexpr std::uint8_t END_OF_INPUT = 26;  // what reads give while IoStatus holds a code

// FNV-1a folded to 16 bits: stable across runs and builds of the same file name.
std::uint16_t hash16(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFFu));
}

}  // namespace

ErrorPlace placeOf(const std::source_location& site) {
  std::string_view file = site.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  return {hash16(file), static_cast<std::uint16_t>(site.line())};
}

std::string formatRunError(std::uint16_t code, ErrorPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", unsigned(code & 0xFFu),
                unsigned(place.segment), unsigned(place.offset));
  return text;
}

std::uint8_t upperCase(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; }

Console::Console(Terminal& terminal, ProcessExit& exit)
    : terminal_(terminal), exit_(exit), screen_(terminal), keys_(terminal), editor_(keys_, screen_, [this] {
        actOnInterrupt();
      }) {}

void Console::initConsole() {
  line_ = InputLine{};
  status_ = IoStatus{};
  // An interrupt raised before this (while the port was claimed) still counts.
  terminal_.start();
}

void Console::writeLine(std::string_view text) {
  if (status_.failed()) return;
  std::string out(text);
  out.append("\r\n");
  screen_.draw(out);
  screen_.flush();  // every line is seen at once: prompts, closing lines
  actOnInterrupt();
}

void Console::writeValue(std::uint8_t value) {
  if (status_.failed()) return;
  char text[8];
  const int n = std::snprintf(text, sizeof text, "%u ", unsigned(value));
  screen_.draw(std::string_view(text, static_cast<std::size_t>(n)));
  actOnInterrupt();
}

void Console::fillLineIfUsedUp() {
  if (line_.usedUp()) editor_.collect(line_);
}

std::uint8_t Console::peekChar() {
  fillLineIfUsedUp();
  return line_.chars[line_.position];
}

void Console::advance() {
  if (!line_.usedUp()) ++line_.position;
}

std::uint8_t Console::readChar() {
  if (status_.failed()) return END_OF_INPUT;
  const std::uint8_t c = peekChar();
  advance();
  return c;
}

std::string Console::readText(std::size_t max) {
  std::string text;
  if (status_.failed()) return text;
  while (text.size() < max) {
    const std::uint8_t c = peekChar();
    if (c == '\r') break;
    text.push_back(static_cast<char>(c));
    advance();
  }
  return text;
}

void Console::skipLine() {
  if (status_.failed()) return;
  while (readChar() != '\r') {
  }
  if (!line_.usedUp() && line_.chars[line_.position] == '\n') advance();
}

void Console::clearScreen() { screen_.clear(); }

void Console::flushOutput() { screen_.flush(); }

bool Console::keyWaiting(int timeoutMs) {
  screen_.flush();
  // Asked again after the look: an interrupt during the wait ends the look empty.
  return terminal_.interruptPending() || keys_.keyWaiting(timeoutMs) || terminal_.interruptPending();
}

void Console::ioCheck(std::source_location site) { ioCheck(placeOf(site)); }

void Console::ioCheck(ErrorPlace place) {
  if (status_.failed()) runErrorAt(status_.code(), place);
}

void Console::runError(std::uint16_t code, std::source_location site) { runErrorAt(code, placeOf(site)); }

void Console::runErrorAt(std::uint16_t code, ErrorPlace place) {
  const std::string report = formatRunError(code, place);
  finish(code, &report);
}

void Console::haltProgram(std::uint16_t code) { finish(code, nullptr); }

void Console::actOnInterrupt() {
  if (!terminal_.interruptPending()) return;
  terminal_.discardInput();
  // Drawn while the flag is still up: a terminal that takes no more output
  // cannot hold the ending back.
  screen_.draw("^C\r\n");
  screen_.flush();
  terminal_.clearInterrupt();
  terminal_.restore();
  exit_.end(EXIT_INTERRUPTED);
}

void Console::finish(std::uint16_t code, const std::string* report) {
  // Closing the console is the last point at which the interrupt key counts;
  // found here, it turns any ending into the interrupt's own.
  actOnInterrupt();
  // With standard output elsewhere (a file, a closed pipe, /dev/full) the
  // operator still sees why the program ended.
  if (report && !terminal_.showsStandardOutput()) screen_.draw(*report);
  screen_.flush();
  terminal_.restore();
  if (report) exit_.writeReport(*report);
  exit_.end(code & 0xFF);
  std::abort();  // end() never returns; this only tells the compiler so
}

}  // namespace prog48
