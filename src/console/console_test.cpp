// Console: the line editor's key table, screen wrapping, the IoStatus rules,
// and the program's three ends, on an in-memory terminal.
#include "console/console.h"

#include <gtest/gtest.h>

#include <regex>

#include "console/io_codes.h"
#include "system/exit_status.h"
#include "testing/console_fixture.h"

namespace prog48 {
namespace {

// One row of the table. The keys are typed, a single readText is compared with line, and
// everything drawn is compared with echo; name only labels a failure.
struct KeyCase {
  const char* name;
  std::string keys;  // "|" marks a pause in the typing
  std::string line;  // what readText gives
  std::string echo;  // everything drawn
};

// Types the pieces between bars with a pause after each: "a\x1b[1|b\r" becomes "a\x1b[1", a pause,
// then "b\r". The bar itself is never typed, so a row cannot use it as a key.
void typeWithPauses(MemoryTerminal& terminal, const std::string& keys) {
  std::size_t start = 0;
  for (std::size_t bar = keys.find('|'); bar != std::string::npos; bar = keys.find('|', start)) {
    terminal.type(keys.substr(start, bar - start));
    terminal.pause();
    start = bar + 1;
  }
  // What follows the last bar, or the whole string when it has none.
  terminal.type(keys.substr(start));
}

TEST(LineEditor, KeyTable) {
  // The last row types 130 of these and expects 126 back, echoed as 80 on the first row of the
  // screen and 46 on the next.
  const std::string a126(126, 'a');
  const KeyCase cases[] = {
      {"printable", "abc\r", "abc", "abc\r\n"},
      {"blanks kept", "  x \r", "  x ", "  x \r\n"},
      {"delete erases one",
       "ab\x7f"
       "c\r",
       "ac", "ab\b \bc\r\n"},
      {"backspace erases one", "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {"ctrl-s works as backspace", "ab\x13\r", "a", "ab\b \b\r\n"},
      {"backspace on empty entry draws nothing", "\x7f\bx\r", "x", "x\r\n"},
      {"esc alone clears the entry", "hello\x1b|x\r", "x", "hello\b \b\b \b\b \b\b \b\b \bx\r\n"},
      {"ctrl-a works as esc", "ab\x01x\r", "x", "ab\b \b\b \bx\r\n"},
      {"cursor keys are keys without a character", "a\x1b[Ab\x1b[1;5Dc\r", "abc", "abc\r\n"},
      {"function keys are ignored", "\x1bOP\x1b[15~\x1b[[Ax\r", "x", "x\r\n"},
      {"alt with a key is ignored", "\x1bxy\r", "y", "y\r\n"},
      {"esc then enter typed fast are two keys", "ab\x1b\r", "", "ab\b \b\b \b\r\n"},
      {"a sequence cut short ends at the pause", "a\x1b[1|b\r", "ab", "ab\r\n"},
      {"control keys are ignored", "\x03\x1a\x11\x16\x1c\x09z\r", "z", "z\r\n"},
      {"line feed is Enter", "ab\ncd\r", "ab", "ab\r\n"},
      {"carriage return and line feed are one Enter", "ab\r\n", "ab", "ab\r\n"},
      {"high codes are printable", "\xe9\xff\r", "\xe9\xff", "\xe9\xff\r\n"},
      {"a UTF-8 character is one key, erased whole",
       "caf\xc3\xa9\x7f"
       "e\r",
       "cafe", "caf\xc3\xa9\b \be\r\n"},
      {"a four-byte character too", "\xf0\x9f\x98\x80!\b\b\r", "", "\xf0\x9f\x98\x80!\b \b\b \b\r\n"},
      {"bytes that form no character stay single", "\xc3(\xe2\x82\r", "\xc3(\xe2\x82", "\xc3(\xe2\x82\r\n"},
      {"an overlong form is no character", "\xc0\xaf\x7f\r", "\xc0", "\xc0\xaf\b \b\r\n"},
      {"the 127th printable key is ignored", std::string(130, 'a') + "\r", a126,
       std::string(80, 'a') + "\r\n" + std::string(46, 'a') + "\r\n"},
  };
  // Each case gets a fresh fixture, so no leftover keys, column or line reach the next one.
  for (const KeyCase& c : cases) {
    ConsoleFixture f;
    typeWithPauses(f.terminal, c.keys);
    // 255 is more than any expected line, so the read ends at the carriage return and not at its
    // limit. That is why line has no line end while echo does.
    EXPECT_EQ(f.console.readText(255), c.line) << c.name;
    EXPECT_EQ(f.shown(), c.echo) << c.name;
  }
}

// Each of the eleven characters is two bytes, so a row of ten columns holds 20 bytes and the
// eleventh character starts the next row. Counting bytes would wrap after five.
TEST(LineEditor, AUtf8CharacterTakesOneColumnSoTheEntryWrapsByGlyphs) {
  ConsoleFixture f(10);
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "\xc3\xa9";
  f.terminal.type(eleven + "\r");
  EXPECT_EQ(f.console.readText(255), eleven);  // stored as typed, bytes and all
  EXPECT_EQ(f.shown(), eleven.substr(0, 20) + "\r\n" + eleven.substr(20) + "\r\n");
}

// Only a carriage return is typed, so the line feed read last was added when the line was
// completed.
TEST(LineEditor, EnterCompletesTheLineWithCarriageReturnAndLineFeed) {
  ConsoleFixture f;
  f.terminal.type("ab\r");
  EXPECT_EQ(f.console.readChar(), 'a');
  EXPECT_EQ(f.console.readChar(), 'b');
  EXPECT_EQ(f.console.readChar(), '\r');
  EXPECT_EQ(f.console.readChar(), '\n');
  EXPECT_EQ(f.terminal.keysLeft(), 0u);
}

// readChar takes the carriage return of the empty line and leaves its line feed. skipLine looks
// for a carriage return, so it passes that line feed, collects "second line" and drops it too,
// leaving "next" for the read.
TEST(ConsoleReads, EmptyAnswerThenSkipLineTakesASecondLine) {
  ConsoleFixture f;
  f.terminal.type("\rsecond line\rnext\r");
  EXPECT_EQ(f.console.readChar(), '\r');
  f.console.skipLine();
  EXPECT_EQ(f.console.readText(255), "next");
}

TEST(ConsoleReads, ReadTextStopsAtCarriageReturnWithoutTakingALine) {
  ConsoleFixture f;
  f.terminal.type("ab\rmore\r");
  EXPECT_EQ(f.console.readText(1), "a");
  EXPECT_EQ(f.console.readText(255), "b");
  EXPECT_EQ(f.console.readText(255), "");  // on the carriage return: no new line taken
  // The five keys of "more\r" are still waiting; skipLine then drops only the line end in hand.
  EXPECT_EQ(f.terminal.keysLeft(), 5u);
  f.console.skipLine();
  EXPECT_EQ(f.console.readText(255), "more");
}

TEST(ConsoleOutput, WriteValueDrawsDecimalAndOneBlank) {
  ConsoleFixture f;
  f.console.writeValue(0);
  f.console.writeValue(7);
  f.console.writeValue(255);
  EXPECT_EQ(f.shown(), "0 7 255 ");
}

TEST(ConsoleOutput, WrapsRightAfterTheLastColumnAsThePcScreenDoes) {
  ConsoleFixture f;
  f.console.writeLine(std::string(80, 'x'));
  // The line end after a full row leaves one empty row.
  EXPECT_EQ(f.shown(), std::string(80, 'x') + "\r\n\r\n");

  // The third value is split across rows: "100 100 10" fills ten columns and "0 100 " takes the
  // other six.
  ConsoleFixture narrow(10);
  for (int i = 0; i < 4; ++i) narrow.console.writeValue(100);  // "100 " four times: 16 columns
  EXPECT_EQ(narrow.shown(),
            "100 100 10\r\n"
            "0 100 ");
}

// The value leaves the column at 4. Unless clearing sets it back to 0, the ten digits would wrap
// after six.
TEST(ConsoleOutput, ClearScreenHomesTheColumn) {
  ConsoleFixture f(10);
  f.console.writeValue(123);
  f.console.clearScreen();
  f.shown();
  // Drops what the value and the clearing drew, so the comparison covers the line alone.
  f.terminal.clearOutput();
  f.console.writeLine("0123456789");
  EXPECT_EQ(f.shown(), "0123456789\r\n\r\n");
}

TEST(IoStatusRules, ConsoleTextOperationsDoNothingWhileACodeIsHeld) {
  ConsoleFixture f;
  f.terminal.type("typed\r");
  f.console.ioStatus().store(ERR_DISK_FULL);
  f.console.writeLine("hidden");
  f.console.writeValue(42);
  EXPECT_EQ(f.console.readChar(), 26);
  EXPECT_EQ(f.console.readText(255), "");
  f.console.skipLine();
  EXPECT_EQ(f.shown(), "");
  EXPECT_EQ(f.terminal.keysLeft(), 6u);  // nothing read, no wait for the operator
  f.console.clearScreen();
  EXPECT_NE(f.shown(), "");  // unaffected
  EXPECT_TRUE(f.console.keyWaiting());
  // Fetching clears the code, so the second call gives 0.
  EXPECT_EQ(f.console.ioResult(), ERR_DISK_FULL);
  EXPECT_EQ(f.console.ioResult(), 0);
}

// The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
TEST(IoStatusRules, UpperCaseChangesOnlyLatinLowerCase) {
  for (int c = 0; c < 256; ++c) {
    const auto expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(upperCase(static_cast<std::uint8_t>(c)), expected) << c;
  }
}

TEST(ProgramEnds, HaltProgramRestoresTheTerminalAndReportsNothing) {
  ConsoleFixture f;
  EXPECT_EQ(f.endingOf([&] { f.console.haltProgram(0); }), 0);
  EXPECT_TRUE(f.terminal.restored());
  EXPECT_EQ(f.exit.report, "");
}

// Report and status both use the low byte: 0x1FF is 511, which gives 255. The place is matched by
// form only, since it changes with the line of the call.
TEST(ProgramEnds, RunErrorReportsTheLowEightBitsAsThreeDigits) {
  const struct {
    std::uint16_t code;
    const char* digits;
    int status;
  } cases[] = {{106, "106", 106}, {2, "002", 2}, {ERR_DISK_FULL, "101", 101}, {0x1FF, "255", 255}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    EXPECT_EQ(f.endingOf([&] { f.console.runError(c.code); }), c.status);
    EXPECT_TRUE(std::regex_match(
        f.exit.report, std::regex(std::string("Runtime error ") + c.digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << f.exit.report;
    EXPECT_TRUE(f.terminal.restored());
  }
}

// The code is stored first because ioCheck does nothing without one.
std::string reportAtSite(int site) {
  ConsoleFixture f;
  f.console.ioStatus().store(ERR_BAD_NUMBER);
  f.endingOf([&] {
    // Keep these two checks on separate lines. Both places share the segment made from the file
    // name, and only the line number in the offset tells them apart.
    if (site == 0) f.console.ioCheck();
    if (site == 1) f.console.ioCheck();
  });
  return f.exit.report;
}

TEST(ProgramEnds, EachCheckSiteHasAPlaceOfItsOwnTheSameEveryRun) {
  EXPECT_EQ(reportAtSite(0), reportAtSite(0));
  EXPECT_NE(reportAtSite(0), reportAtSite(1));
  ConsoleFixture f;
  f.console.ioCheck();  // nothing held: nothing happens
  EXPECT_FALSE(f.terminal.restored());
}

TEST(Interrupt, WhileTheLineEditorWaitsEndsWithCaretCAnd255) {
  ConsoleFixture f;
  f.terminal.type("ab");
  // Raised during the second write, the echo of "b", so "c" is taken but never drawn.
  f.terminal.onWrite = [&](int writes) {
    if (writes == 2) f.terminal.raiseInterrupt();
  };
  f.terminal.type("c\r");
  EXPECT_EQ(f.endingOf([&] { f.console.readChar(); }), EXIT_INTERRUPTED);
  EXPECT_EQ(f.shown(), "ab^C\r\n");      // acted on right after the next key was taken
  EXPECT_EQ(f.terminal.keysLeft(), 0u);  // waiting keys discarded
  EXPECT_TRUE(f.terminal.restored());
  EXPECT_EQ(f.exit.report, "");
}

TEST(Interrupt, BetweenWritesEndsRightAfterTheNextWrite) {
  ConsoleFixture f;
  f.console.writeValue(1);
  f.terminal.raiseInterrupt();
  // True although no key was typed: a pending interrupt counts as waiting, and asking does not end
  // the program.
  EXPECT_TRUE(f.console.keyWaiting());
  // The value is drawn before the interrupt is looked at, so "2 " comes ahead of "^C".
  EXPECT_EQ(f.endingOf([&] { f.console.writeValue(2); }), EXIT_INTERRUPTED);
  EXPECT_EQ(f.shown(), "1 2 ^C\r\n");
}

// finish looks for an interrupt before it writes the report, so the error's text and status are
// both given up.
TEST(Interrupt, FoundWhileEndingTurnsTheEndingIntoTheInterrupts) {
  ConsoleFixture f;
  f.terminal.raiseInterrupt();
  EXPECT_EQ(f.endingOf([&] { f.console.runError(ERR_BAD_NUMBER); }), EXIT_INTERRUPTED);
  EXPECT_EQ(f.exit.report, "");
  EXPECT_EQ(f.shown(), "^C\r\n");
}

TEST(Interrupt, NotActedOnByWritesThatDoNothing) {
  ConsoleFixture f;
  f.console.ioStatus().store(ERR_BAD_NUMBER);
  f.terminal.raiseInterrupt();
  // writeLine returns at the held code before it looks for an interrupt, hence -1 for a body that
  // came back. ioCheck goes on to finish, which does look.
  EXPECT_EQ(f.endingOf([&] { f.console.writeLine("x"); }), -1);
  EXPECT_EQ(f.endingOf([&] { f.console.ioCheck(); }), EXIT_INTERRUPTED);
}

TEST(KeyWaiting, SeesAWaitingKeyWithoutTakingIt) {
  ConsoleFixture f;
  f.terminal.type("w");
  EXPECT_TRUE(f.console.keyWaiting());
  EXPECT_TRUE(f.console.keyWaiting());
  // The "w" seen twice above is still first in line, so both batches read as one entry.
  f.terminal.type("r\r");
  EXPECT_EQ(f.console.readText(255), "wr");
}

}  // namespace
}  // namespace prog48
