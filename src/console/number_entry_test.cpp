// Number entry: the conversion rules for decimal and "$" hexadecimal entries,
// and readNumber's way through the input line.
#include "console/number_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/io_codes.h"
#include "testing/console_fixture.h"

namespace prog48 {
namespace {

struct Entry {
  const char* text;
  std::optional<std::int32_t> value;  // nothing: invalid
};

const Entry ENTRIES[] = {
    {"0", 0},
    {"-1", -1},
    {"65537", 65537},
    {"$FF", 255},
    {"$ff", 255},
    {"-$10", -16},
    {"$FFFFFFFF", -1},
    {"2147483647", 2147483647},
    {"-2147483647", -2147483647},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"$000000001", 1},
    {"$7fffFFFF", 2147483647},
    {"+12", 12},
    {"+$a", 10},
    {"-0", 0},
    {"00000000000000000002147483647", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483648", std::nullopt},
    {"9999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {"$FFFFFFFF0", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"-$", std::nullopt},
    {"12a", std::nullopt},
    {"0x10", std::nullopt},
    {"+-1", std::nullopt},
    {"--1", std::nullopt},
    {"1-", std::nullopt},
    {"$-1", std::nullopt},
    {"$FG", std::nullopt},
    {"$fg", std::nullopt},
    {"$$1", std::nullopt},
    {"1.5", std::nullopt},
    {"1,5", std::nullopt},
    {"\xE9", std::nullopt},
};

TEST(ConvertNumber, ValidAndInvalidEntries) {
  for (const Entry& e : ENTRIES) {
    EXPECT_EQ(convertNumber(e.text), e.value) << "entry \"" << e.text << "\"";
  }
}

TEST(ConvertNumber, CallersKeepTheLowSixteenBits) {
  struct Case {
    const char* text;
    std::uint16_t low;
  };
  const Case cases[] = {{"-1", 65535}, {"65537", 1}, {"-$10", 65520}, {"2147483647", 65535}, {"$80000000", 0}};
  for (const Case& c : cases) {
    const auto value = convertNumber(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(static_cast<std::uint16_t>(*value), c.low) << c.text;
  }
}

class ReadNumberTest : public ::testing::Test, public ConsoleFixture {
 protected:
  // What is left of the line in hand, up to its carriage return.
  std::string restOfLine() { return console.readText(255); }
};

TEST_F(ReadNumberTest, EveryEntryOfTheTableTypedAtTheKeyboard) {
  for (const Entry& e : ENTRIES) {
    terminal.type(std::string(e.text) + " rest\r");
    EXPECT_EQ(readNumber(console), e.value.value_or(0)) << "entry \"" << e.text << "\"";
    EXPECT_EQ(console.ioResult(), e.value ? IO_OK : ERR_BAD_NUMBER) << "entry \"" << e.text << "\"";
    // The entry was read whole, valid or not; the blank behind it was not.
    EXPECT_EQ(restOfLine(), " rest") << "entry \"" << e.text << "\"";
    console.skipLine();
  }
  EXPECT_EQ(terminal.keysLeft(), 0u);
}

TEST_F(ReadNumberTest, PassesOverEmptyLinesAndLeadingBlanks) {
  terminal.type("\r   \r\r    -$10   \r");
  EXPECT_EQ(readNumber(console), -16);
  EXPECT_EQ(console.ioResult(), IO_OK);
  EXPECT_EQ(restOfLine(), "   ");
  EXPECT_EQ(terminal.keysLeft(), 0u);
}

TEST_F(ReadNumberTest, StopsAtTheBlankBehindTheEntry) {
  terminal.type("12 34\r");
  EXPECT_EQ(readNumber(console), 12);
  EXPECT_EQ(restOfLine(), " 34");
}

TEST_F(ReadNumberTest, SecondNumberOnTheSameLine) {
  terminal.type("12 34\r");
  EXPECT_EQ(readNumber(console), 12);
  EXPECT_EQ(readNumber(console), 34);
  EXPECT_EQ(console.ioResult(), IO_OK);
  EXPECT_EQ(terminal.keysLeft(), 0u);  // no new line was taken for the second entry
}

TEST_F(ReadNumberTest, OnlyTheFirstThirtyTwoCharactersAreConverted) {
  const std::string zeros(32, '0');
  for (const char* tail : {"12345678", "ZZZZZZZZ", "$$$$++..", "00000001"}) {
    terminal.type(zeros + tail + "\r");
    EXPECT_EQ(readNumber(console), 0) << tail;
    EXPECT_EQ(console.ioResult(), IO_OK) << tail;
    EXPECT_EQ(restOfLine(), "") << tail;  // the dropped characters were read all the same
    console.skipLine();
  }
  // A bad character within the first 32 still counts.
  terminal.type(std::string(31, '0') + "x1\r");
  EXPECT_EQ(readNumber(console), 0);
  EXPECT_EQ(console.ioResult(), ERR_BAD_NUMBER);
}

TEST_F(ReadNumberTest, InvalidEntryLeavesTheRestOfTheLine) {
  terminal.type("12a 7\r");
  EXPECT_EQ(readNumber(console), 0);
  EXPECT_EQ(console.ioStatus().code(), ERR_BAD_NUMBER);
  console.skipLine();  // does nothing while the code is held
  EXPECT_EQ(console.ioResult(), ERR_BAD_NUMBER);
  EXPECT_EQ(restOfLine(), " 7");
}

TEST_F(ReadNumberTest, DoesNothingWhileIoStatusHoldsACode) {
  terminal.type("42\r");
  for (const std::uint16_t code : {ERR_BAD_NUMBER, ERR_FILE_NOT_FOUND, ERR_DISK_FULL}) {
    console.ioStatus().store(code);
    EXPECT_EQ(readNumber(console), 0);
    EXPECT_EQ(console.ioStatus().code(), code);  // not replaced by 106
    EXPECT_EQ(terminal.keysLeft(), 3u);
    EXPECT_EQ(terminal.output(), "");
    console.ioResult();
  }
  // With no keys at all it still returns at once instead of waiting.
  ConsoleFixture silent;
  silent.console.ioStatus().store(ERR_BAD_NUMBER);
  EXPECT_EQ(readNumber(silent.console), 0);
  EXPECT_FALSE(silent.terminal.interruptPending());
}

}  // namespace
}  // namespace prog48
