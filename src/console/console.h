// Console: the whole dialogue with the operator and the program's rule for I/O
// errors. Output is drawn at the cursor; reads take their characters from
// InputLine, which the line editor refills from the keyboard.
//
// It keeps the run-time conventions of the PC's console programs, so the
// operations read like the original: a failing console or file operation
// stores its code in the sticky IoStatus and nothing else happens; while a code
// is held the text operations do nothing (reads give end-of-input at once);
// ioResult() fetches and clears the code, ioCheck() ends the program through
// runError when one is held. Each operation fixes call by call which calls are
// checked. runError writes "Runtime error NNN at SSSS:OOOO." to standard output
// (the place names the check site, see placeOf) and ends with NNN as the exit
// status.
//
// The program ends in three ways only, each giving the terminal back first:
// haltProgram (after "Q", status 0), runError (the code of a failed check), and
// the interrupt key (Ctrl-C, SIGTERM, SIGHUP or a hang-up; "^C", status 255),
// which is acted on after every write and every key taken. (A port that fails
// mid-run is not the console's ending: the program's composition ends the run
// with the port's own failure status, EXIT_NO_PORT for the parallel port,
// EXIT_IO_ERROR for a simulated chip whose file cannot be written.)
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
#include "system/process_exit.h"
#include "system/terminal.h"

namespace prog48 {

// Where a failed check stands, shown in the run-time error report as SSSS:OOOO.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The place of a check site: the segment from the source file's name, the offset
// from its line, so each site has a pair of its own and the same in every run.
ErrorPlace placeOf(const std::source_location& site);
// The place of a second check made for one call site (a helper that checks a
// prompt and then its entry): the line with its top bit set.
inline ErrorPlace secondCheckOf(ErrorPlace place) {
  return {place.segment, static_cast<std::uint16_t>(place.offset | 0x8000u)};
}

// "Runtime error NNN at SSSS:OOOO." with its line end.
std::string formatRunError(std::uint16_t code, ErrorPlace place);

// a to z become A to Z; every other code comes back unchanged.
std::uint8_t upperCase(std::uint8_t c);

class Console {
 public:
  Console(Terminal& terminal, ProcessExit& exit);

  // Raw keys, interrupt watching; the screen keeps what it shows.
  void initConsole();

  // Output: a line is on the screen when writeLine returns; a value joins the
  // gathered output, which reaches the screen before any wait and within
  // Screen::MAX_HOLD. Then a pending interrupt ends the program. Nothing at
  // all while IoStatus holds a code.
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
  // Puts everything drawn on the terminal now (before a wait that is not the console's own).
  void flushOutput();

  IoStatus& ioStatus() { return status_; }
  std::uint16_t ioResult() { return status_.fetch(); }
  // Ends the program through runError, naming this call's site, when IoStatus
  // holds a code; the code is not cleared first.
  void ioCheck(std::source_location site = std::source_location::current());
  void ioCheck(ErrorPlace place);

  [[noreturn]] void runError(std::uint16_t code, std::source_location site = std::source_location::current());
  [[noreturn]] void haltProgram(std::uint16_t code);

 private:
  void fillLineIfUsedUp();
  void actOnInterrupt();
  [[noreturn]] void runErrorAt(std::uint16_t code, ErrorPlace place);
  [[noreturn]] void finish(std::uint16_t code, const std::string* report);

  Terminal& terminal_;
  ProcessExit& exit_;
  Screen screen_;
  KeyReader keys_;
  LineEditor editor_;
  InputLine line_;
  IoStatus status_;
};

}  // namespace prog48
