// Console: the whole dialogue with the operator and the program's rule for I/O
// errors. Output is drawn at the cursor; reads take their characters from
// InputLine, which the line editor refills from the keyboard. While IoStatus
// holds a code the text operations do nothing. The program ends only through
// haltProgram, runError or the interrupt key, each of which gives the terminal
// back before the process ends.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/input_line.h"
#include "console/io_status.h"
#include "console/key_reader.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "platform/clock.h"
#include "platform/process_exit.h"
#include "platform/terminal.h"

namespace prog48 {

// Where a failed check stands, shown in the run-time error report as SSSS:OOOO.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The place of a check site: the segment from the source file's name, the offset
// from its line, so each site has a pair of its own and the same in every run.
ErrorPlace placeOf(const std::source_location& site);

// "Runtime error NNN at SSSS:OOOO." with its line end.
std::string formatRunError(std::uint16_t code, ErrorPlace place);

// a to z become A to Z; every other code comes back unchanged.
std::uint8_t upperCase(std::uint8_t c);

class Console {
 public:
  Console(Terminal& terminal, Clock& clock, ProcessExit& exit);

  // Raw keys, interrupt watching; the screen keeps what it shows.
  void initConsole();

  // Output: the whole text is on the screen when these return; then a pending
  // interrupt ends the program. Nothing at all while IoStatus holds a code.
  void writeLine(std::string_view text);
  void writeValue(std::uint8_t value);

  // Input from InputLine. While IoStatus holds a code: readChar gives 26,
  // readText the empty text, skipLine drops nothing; none of them waits.
  std::uint8_t readChar();
  std::string readText(std::size_t max);
  void skipLine();

  // The character at the read position (a new line is taken first if the one in
  // hand is used up), and the step past it. For the number entry.
  std::uint8_t peekChar();
  void advance();

  void clearScreen();
  // True when a key (or the interrupt key) is waiting; the key is not taken.
  // With a timeout it first waits that long for one to arrive.
  bool keyWaiting(int timeoutMs = 0);
  void delayMs(std::uint16_t ms);

  IoStatus& ioStatus() { return status_; }
  std::uint16_t ioResult() { return status_.fetch(); }
  // Ends the program through runError, naming this call's site, when IoStatus
  // holds a code; the code is not cleared first.
  void ioCheck(std::source_location site = std::source_location::current());

  [[noreturn]] void runError(std::uint16_t code,
                             std::source_location site = std::source_location::current());
  [[noreturn]] void haltProgram(std::uint16_t code);

 private:
  void fillLineIfUsedUp();
  void actOnInterrupt();
  [[noreturn]] void finish(std::uint16_t code, const std::string* report);

  Terminal& terminal_;
  Clock& clock_;
  ProcessExit& exit_;
  Screen screen_;
  KeyReader keys_;
  LineEditor editor_;
  InputLine line_;
  IoStatus status_;
};

}  // namespace prog48
