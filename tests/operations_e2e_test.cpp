// The three operations of prog48-sim end to end: programming, comparing and
// reading the simulated 8749 (2,048 bytes, erased to zeros, addresses alias
// modulo 2,048) through the real dialogue. Programming takes about 100 ms a
// byte, so the image files are a few bytes long.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

const std::regex REPORT_106("Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
const std::regex REPORT_101("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

// One run of prog48-sim in a directory of its own, standard output to a file
// there so that a run-time error report can be read back exactly.
struct SimRun {
  TempDir dir;
  std::unique_ptr<PtySession> pty;

  explicit SimRun(bool stdoutToFile = true) {
    Launch launch = simLaunch(dir);
    if (stdoutToFile) launch.stdoutTo = dir / "stdout";
    pty = std::make_unique<PtySession>(launch);
  }
  std::string file(const char* name) const { return readFileBytes(dir / name); }
  std::string stdoutBytes() const { return file("stdout"); }

  // At the menu: answer, then the entries, each below its prompt.
  ::testing::AssertionResult run(std::string_view answer,
                                 std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    return answerAndEnter(*pty, answer, entries);
  }
  ::testing::AssertionResult program(std::string_view start, std::string_view name) {
    return run("w", {{"starting addres", start}, {"filename", name}});
  }
  ::testing::AssertionResult compare(std::string_view start, std::string_view name) {
    return run("c", {{"starting addres", start}, {"filename", name}});
  }
  ::testing::AssertionResult read(std::string_view start, std::string_view count, std::string_view name) {
    return run("r", {{"starting addres", start}, {"number of bytes", count}, {"filename", name}});
  }

  // The compare's closing rows: the entered name, then the chip values, then
  // the verdict (if any), with the cursor waiting below.
  ::testing::AssertionResult waitCompareEnd(std::string_view name, std::string_view values, std::string_view verdict) {
    const bool ended = pty->waitForScreen([&](const ScreenShot& s) {
      const int row = s.rowOf("filename") + 1;
      if (row <= 0 || s.rows[static_cast<std::size_t>(row)] != name) return false;
      const auto at = static_cast<std::size_t>(row);
      if (s.rows[at + 1] != values) return false;
      if (verdict.empty()) return s.cursorRow == row + 2 && s.blank(row + 2, 25);
      return s.rows[at + 2] == verdict && s.cursorRow == row + 3 && s.blank(row + 3, 25);
    });
    if (ended) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "compare did not end with values \"" << values << "\" and \"" << verdict
                                         << "\":\n"
                                         << pty->screen();
  }

  ::testing::AssertionResult quit() {
    if (auto shown = waitMenu(*pty); !shown) return shown;
    pty->type("q\r");
    const auto status = pty->waitExit();
    if (status == ExitStatus::exitedWith(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "quit did not end with 0\n" << pty->screen();
  }
};

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(OperationsE2e, ProgramThenCompareThenReadBackTheSameBytes) {
  SimRun sim;
  const std::string image = bytes({0x12, 0x34, 0xAB, 0x01});
  writeFileBytes(sim.dir / "in.bin", image);
  writeFileBytes(sim.dir / "out.bin", "longer old contents");

  // The three spellings of 1024: hexadecimal, decimal, and one past 65535.
  ASSERT_TRUE(sim.program("$400", "in.bin"));
  ASSERT_TRUE(waitMenu(*sim.pty));
  // Each file byte shown as programmed, then the two closing lines, then the menu.
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "in.bin"), "18 52 171 1 \r\n\r\n");

  ASSERT_TRUE(sim.compare("1024", "in.bin"));
  ASSERT_TRUE(sim.waitCompareEnd("in.bin", "18 52 171 1", "programming succesfull!"));
  // r ends the key wait and is the first key of the next answer.
  sim.pty->type("r");
  ASSERT_TRUE(waitMenu(*sim.pty, "r"));
  sim.pty->type("\r");
  ASSERT_TRUE(enter(*sim.pty, "starting addres", "66560"));
  ASSERT_TRUE(enter(*sim.pty, "number of bytes", "4"));
  ASSERT_TRUE(enter(*sim.pty, "filename", "out.bin"));
  ASSERT_TRUE(waitMenu(*sim.pty));
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "out.bin"), "18 52 171 1 \r\nreading successfull!\r\n\r\n\r\n");
  EXPECT_EQ(sim.file("out.bin"), image);
  ASSERT_TRUE(sim.quit());
  EXPECT_EQ(sim.stdoutBytes(), "");
}

// Starting at 65535 (typed as -1) the bytes go to 65535, 0 and 1: on the
// 2,048-byte chip locations 2047, 0 and 1. Reading wraps the same way, so a
// range that passes 65535 still gives a file of every byte asked for.
TEST(OperationsE2e, AddressesWrapPast65535AndKeepTheirLow16Bits) {
  SimRun sim;
  writeFileBytes(sim.dir / "in.bin", bytes({7, 8, 9}));
  writeFileBytes(sim.dir / "wrap.bin", "longer old contents");
  ASSERT_TRUE(sim.program("-1", "in.bin"));

  struct Case {
    const char* start;
    const char* count;
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"2047", "1", "top.bin", bytes({7})},
      {"$FFFFFFFF", "65537", "top2.bin", bytes({7})},  // 65535, count 1
      {"0", "2", "bottom.bin", bytes({8, 9})},
      {"65535", "2", "wrap.bin", bytes({7, 8})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("read from ") + c.start + ", count " + c.count);
    ASSERT_TRUE(sim.read(c.start, c.count, c.name));
    ASSERT_TRUE(waitMenu(*sim.pty));
    EXPECT_EQ(sim.file(c.name), c.contents);
  }
  ASSERT_TRUE(sim.quit());
}

// Each differing byte gives "found error", wherever it is; all chip values are
// shown either way.
TEST(OperationsE2e, CompareFindsEveryMismatchAndShowsTheChipValues) {
  SimRun sim;
  writeFileBytes(sim.dir / "prog.bin", bytes({5, 6, 7}));
  ASSERT_TRUE(sim.program("16", "prog.bin"));

  struct Case {
    std::string file;
    const char* values;
    const char* verdict;
  };
  const Case cases[] = {
      {bytes({5, 6, 7}), "5 6 7", "programming succesfull!"},
      {bytes({1, 6, 7}), "5 6 7", "found error"},
      {bytes({5, 9, 7}), "5 6 7", "found error"},
      {bytes({5, 6, 7, 1}), "5 6 7 0", "found error"},  // location 19 is still erased
      {bytes({5, 6, 7, 0}), "5 6 7 0", "programming succesfull!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("compare with values ") + c.values + " expecting " + c.verdict);
    writeFileBytes(sim.dir / "cmp.bin", c.file);
    ASSERT_TRUE(sim.compare("$10", "cmp.bin"));
    ASSERT_TRUE(sim.waitCompareEnd("cmp.bin", c.values, c.verdict));
    sim.pty->type("\r");  // ends the key wait: an empty answer, which takes one more line
    sim.pty->type("\r");
  }
  ASSERT_TRUE(sim.quit());
}

// W and R check their number entries: a bad one ends the program before the
// next prompt, with the report on standard output only.
struct BadNumberCase : NamedCase {
  const char* answer;
  std::vector<std::string> entries;  // the last one is bad
  const char* neverShown;            // the prompt that would follow
};

class BadNumberE2e : public ::testing::TestWithParam<BadNumberCase> {};

// With standard output the terminal itself, the report is drawn there once.
TEST(RuntimeErrorReport, ShowsOnceWhenStandardOutputIsTheTerminal) {
  SimRun sim(false);
  ASSERT_TRUE(waitMenu(*sim.pty));
  sim.pty->type("w\r");
  ASSERT_TRUE(enter(*sim.pty, "starting addres", "x"));
  ASSERT_EQ(sim.pty->waitExit(), ExitStatus::exitedWith(106)) << sim.pty->screen();
  const std::string& t = sim.pty->transcript();
  const auto first = t.find("Runtime error 106 at ");
  ASSERT_NE(first, std::string::npos) << t;
  EXPECT_EQ(t.find("Runtime error 106 at ", first + 1), std::string::npos) << t;
}

TEST_P(BadNumberE2e, EndsAtOnceWithTheReportAnd106) {
  const BadNumberCase& c = GetParam();
  const char* prompts[] = {"starting addres", "number of bytes"};
  std::string reports[2];
  for (std::string& report : reports) {
    SimRun sim;
    ASSERT_TRUE(waitMenu(*sim.pty));
    sim.pty->type(std::string(c.answer) + "\r");
    for (std::size_t i = 0; i < c.entries.size(); ++i) ASSERT_TRUE(enter(*sim.pty, prompts[i], c.entries[i]));
    ASSERT_EQ(sim.pty->waitExit(), ExitStatus::exitedWith(106)) << sim.pty->screen();
    const ScreenShot s = sim.pty->screen();
    EXPECT_FALSE(s.contains(c.neverShown)) << s;
    // Standard output is a file here: the report is drawn on the terminal too, right below the entry.
    EXPECT_EQ(s.rows[static_cast<std::size_t>(s.cursorRow) - 2], c.entries.back()) << s;
    EXPECT_TRUE(s.rows[static_cast<std::size_t>(s.cursorRow) - 1].starts_with("Runtime error 106 at ")) << s;
    report = sim.stdoutBytes();
    EXPECT_TRUE(std::regex_match(report, REPORT_106)) << "report: \"" << report << "\"";
  }
  // The place names the check's site, the same in every run.
  EXPECT_EQ(reports[0], reports[1]);
}

INSTANTIATE_TEST_SUITE_P(Entries, BadNumberE2e,
                         ::testing::Values(BadNumberCase{"ProgramStart", "w", {"12x"}, "filename"},
                                           BadNumberCase{"ProgramStartTwoSigns", "W", {"+-5"}, "filename"},
                                           BadNumberCase{"ReadStart", "r", {"$"}, "number of bytes"},
                                           BadNumberCase{"ReadCount", "r", {"0", "1.5"}, "filename"},
                                           BadNumberCase{"ReadCountTooLarge", "r", {"0", "2147483648"}, "filename"}),
                         CaseName());

// Different check sites report different places.
TEST(OperationsE2e, BadNumbersAtDifferentPromptsReportDifferentPlaces) {
  auto reportOf = [](std::initializer_list<const char*> entries) {
    SimRun sim;
    EXPECT_TRUE(waitMenu(*sim.pty));
    sim.pty->type("r\r");
    const char* prompts[] = {"starting addres", "number of bytes"};
    std::size_t i = 0;
    for (const char* entry : entries) EXPECT_TRUE(enter(*sim.pty, prompts[i++], entry));
    EXPECT_EQ(sim.pty->waitExit(), ExitStatus::exitedWith(106));
    return sim.stdoutBytes();
  };
  EXPECT_NE(reportOf({"x"}), reportOf({"1", "x"}));
}

// C does not check its entries: after a bad number there is no file-name
// prompt, one empty line and the key wait, and the rest of the bad entry's
// line is the next menu answer.
TEST(OperationsE2e, CompareWithABadNumberGoesOnToTheKeyWait) {
  SimRun sim;
  ASSERT_TRUE(waitMenu(*sim.pty));
  sim.pty->type("c\r");
  // The entry ends at the blank; " q" is left on the line.
  ASSERT_TRUE(enter(*sim.pty, "starting addres", "5x q"));
  ASSERT_TRUE(sim.pty->waitForScreen([](const ScreenShot& s) {
    const int row = s.rowOf("5x q");
    return row >= 0 && s.cursorRow == row + 2 && s.rows[static_cast<std::size_t>(row) + 1].empty();
  })) << sim.pty->screen();
  ASSERT_TRUE(sim.pty->waitForTranscript([](const std::string& t) { return drawnAfterEntry(t, "5x q") == "\r\n"; }));
  // The key ends the wait and stays for the line after the leftover answer
  // (a blank, which selects nothing: the q behind it is dropped unread).
  sim.pty->type("x");
  ASSERT_TRUE(waitMenu(*sim.pty, "x"));
  EXPECT_FALSE(sim.pty->screen().contains("filename"));
  EXPECT_EQ(sim.pty->transcript().find("filename"), std::string::npos);
  sim.pty->type("\r");
  ASSERT_TRUE(sim.quit());
  EXPECT_EQ(sim.stdoutBytes(), "") << "the bad number was reported";
}

TEST(OperationsE2e, CompareWithABadNumberAloneOnItsLineGivesAnEmptyAnswer) {
  SimRun sim;
  ASSERT_TRUE(waitMenu(*sim.pty));
  sim.pty->type("c\r");
  ASSERT_TRUE(enter(*sim.pty, "starting addres", "1,5"));
  ASSERT_TRUE(sim.pty->waitForTranscript([](const std::string& t) { return drawnAfterEntry(t, "1,5") == "\r\n"; }));
  // The line end left over is an empty answer: the line typed next is
  // discarded, so this q does not end the program.
  sim.pty->type("q");
  ASSERT_TRUE(waitMenu(*sim.pty, "q"));
  sim.pty->type("\r");
  ASSERT_TRUE(sim.quit());
}

TEST(OperationsE2e, EmptyImageFile) {
  SimRun sim;
  writeFileBytes(sim.dir / "empty.bin", "");
  writeFileBytes(sim.dir / "was-full.bin", "12345");

  // W: nothing programmed, the two closing lines.
  ASSERT_TRUE(sim.program("0", "empty.bin"));
  ASSERT_TRUE(waitMenu(*sim.pty));
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "empty.bin"), "\r\n\r\n");
  // C: nothing compared, so nothing differs.
  ASSERT_TRUE(sim.compare("0", "empty.bin"));
  ASSERT_TRUE(sim.waitCompareEnd("empty.bin", "", "programming succesfull!"));
  sim.pty->type("\r\r");
  // R of no bytes: an existing file is emptied.
  ASSERT_TRUE(sim.read("0", "65536", "was-full.bin"));
  ASSERT_TRUE(waitMenu(*sim.pty));
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "was-full.bin"), "\r\nreading successfull!\r\n\r\n\r\n");
  EXPECT_EQ(sim.file("was-full.bin"), "");
  ASSERT_TRUE(sim.quit());
}

// A failed byte write is not checked in R; the program ends at the next menu.
TEST(OperationsE2e, ReadOntoAFullDeviceEndsAtTheNextMenuWith101) {
  SimRun sim;
  ASSERT_TRUE(sim.read("0", "3", "/dev/full"));
  ASSERT_EQ(sim.pty->waitExit(), ExitStatus::exitedWith(101)) << sim.pty->screen();
  // The first value is shown before its write fails; nothing more is drawn
  // until the menu clears the screen, and then the banner is not shown: only
  // the report, since standard output is a file here.
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "/dev/full"), "0 ");
  const ScreenShot s = sim.pty->screen();
  EXPECT_TRUE(s.rows[0].starts_with("Runtime error 101 at ")) << s;
  EXPECT_TRUE(s.blank(1, 25)) << s;
  EXPECT_EQ(s.cursorRow, 1);
  EXPECT_TRUE(std::regex_match(sim.stdoutBytes(), REPORT_101)) << "report: \"" << sim.stdoutBytes() << "\"";
}

TEST(OperationsE2e, ReadWithAnEmptyNameWritesTheBytesRawToStandardOutput) {
  SimRun sim;
  const std::string image = bytes({0x41, 0x00, 0xFF});
  writeFileBytes(sim.dir / "in.bin", image);
  ASSERT_TRUE(sim.program("100", "in.bin"));
  ASSERT_TRUE(sim.read("100", "3", ""));
  ASSERT_TRUE(waitMenu(*sim.pty));
  // Behind the prompt and the empty entry: the values and the success line.
  EXPECT_EQ(drawnAfterEntry(sim.pty->transcript(), "filename\r\n"), "65 0 255 \r\nreading successfull!\r\n\r\n\r\n");
  ASSERT_TRUE(sim.quit());
  EXPECT_EQ(sim.stdoutBytes(), image);
}

// The key that ends the compare's wait is the first key of the next answer.
TEST(OperationsE2e, KeyThatEndsTheCompareWaitStartsTheNextAnswer) {
  SimRun sim;
  writeFileBytes(sim.dir / "one.bin", bytes({0}));
  ASSERT_TRUE(sim.compare("0", "one.bin"));
  ASSERT_TRUE(sim.waitCompareEnd("one.bin", "0", "programming succesfull!"));
  sim.pty->type("w");
  ASSERT_TRUE(waitMenu(*sim.pty, "w"));
  sim.pty->type("r\r");
  ASSERT_TRUE(sim.pty->waitFor("starting addres"));
  EXPECT_EQ(sim.pty->screen().rows[ANSWER_ROW], "wr");
  // W's dialogue: the file name comes next, not R's count.
  ASSERT_TRUE(enter(*sim.pty, "starting addres", "0"));
  ASSERT_TRUE(enter(*sim.pty, "filename", "one.bin"));
  EXPECT_EQ(sim.pty->transcript().find("number of bytes"), std::string::npos);
  ASSERT_TRUE(sim.quit());
}

TEST(OperationsE2e, CtrlCWhileProgrammingEndsRightAfterTheNextValue) {
  SimRun sim;
  writeFileBytes(sim.dir / "in.bin", bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(sim.program("0", "in.bin"));
  ASSERT_TRUE(sim.pty->waitForScreen([](const ScreenShot& s) {
    const int row = s.rowOf("in.bin");
    return row >= 0 && s.rows[static_cast<std::size_t>(row) + 1].starts_with("1 ");
  })) << sim.pty->screen();
  sim.pty->type("\x03");
  ASSERT_EQ(sim.pty->waitExit(), ExitStatus::exitedWith(255)) << sim.pty->screen();
  const std::string drawn = drawnAfterEntry(sim.pty->transcript(), "in.bin");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(drawn, m, std::regex("((?:[1-7] )+)\\^C\r\n"))) << "drawn: \"" << drawn << "\"";
  // The values shown are the file's first bytes, in order.
  const std::string shown = m[1];
  EXPECT_EQ(shown, std::string("1 2 3 4 5 6 7 ").substr(0, shown.size()));
  EXPECT_EQ(sim.stdoutBytes(), "");
}

}  // namespace
}  // namespace prog48
