// The menu loop of prog48-sim on a pseudo-terminal: banner, answers, the
// three ways the program ends, terminal settings, redirections, starting with
// no terminal at all, and the file an operation cannot open or create.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

TEST(MenuE2e, ClearsTheScreenAndShowsTheBannerAtTheTop) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  // A screen full of earlier output, cursor left in the middle of it.
  for (int r = 1; r <= 25; ++r) launch.priorScreen += "old output line " + std::to_string(r) + "\r\n";
  launch.priorScreen += "\x1b[12;30H";
  PtySession pty(launch);

  ASSERT_TRUE(waitMenu(pty));
  EXPECT_EQ(pty.transcript().find("starting addres"), std::string::npos);
  pty.type("q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
}

TEST(MenuE2e, AnswersOtherThanTheFourLettersShowTheMenuAgain) {
  TempDir dir;
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  // Only the first character selects: a blank before r, or a digit, selects nothing.
  for (const std::string answer : {"x", " r", "5", "?write", "r\x7fx"}) {
    SCOPED_TRACE("answer \"" + answer + "\"");
    pty.type(answer + "\r");
    ASSERT_TRUE(waitMenu(pty));
  }
  EXPECT_EQ(pty.transcript().find("starting addres"), std::string::npos) << "an operation ran";
  pty.type("q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
}

TEST(MenuE2e, AnEmptyAnswerTakesASecondLineAndDiscardsIt) {
  TempDir dir;
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  pty.type("\r");
  // The menu is not shown again yet: the next keys echo on the row below.
  pty.type("q");
  ASSERT_TRUE(pty.waitForScreen([](const ScreenShot& s) {
    return s.rows[ANSWER_ROW].empty() && s.rows[ANSWER_ROW + 1] == "q" && s.cursorRow == ANSWER_ROW + 1;
  })) << pty.screen();
  // That q is discarded with its line, so the program does not end.
  pty.type("uit\r");
  ASSERT_TRUE(waitMenu(pty));
  pty.type("Q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
}

// A lone Esc erases the entry; a cursor key's escape sequence is one key
// without a character, ignored whole.
TEST(MenuE2e, EscErasesTheAnswerAndCursorKeysAreIgnored) {
  TempDir dir;
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  pty.type("qq");
  ASSERT_TRUE(waitMenu(pty, "qq"));
  pty.typeLoneEsc();
  ASSERT_TRUE(waitMenu(pty));
  EXPECT_NE(pty.transcript().find("qq\b \b\b \b"), std::string::npos);
  pty.type("x\r");  // the q's are gone: x selects nothing
  ASSERT_TRUE(waitMenu(pty));
  pty.type("\x1b[Aq\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
  EXPECT_EQ(pty.screen().rows[ANSWER_ROW], "q");
}

struct QuitCase {
  const char* answer;
  friend void PrintTo(const QuitCase& c, std::ostream* out) { *out << '"' << c.answer << '"'; }
};

class QuitE2e : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitE2e, WritesRemoveBelowTheAnswerLineAndEndsWithZero) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.stdoutTo = dir / "stdout";
  PtySession pty(launch);
  ASSERT_TRUE(waitMenu(pty));
  pty.type(std::string(GetParam().answer) + "\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
  const ScreenShot s = pty.screen();
  EXPECT_EQ(s.rows[ANSWER_ROW], GetParam().answer) << s;
  EXPECT_EQ(s.rows[ANSWER_ROW + 1], "Remove MicroProcessor") << s;
  EXPECT_TRUE(s.blank(ANSWER_ROW + 2, 25)) << s;
  EXPECT_EQ(s.cursorRow, ANSWER_ROW + 2);
  EXPECT_EQ(readFileBytes(dir / "stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitE2e, ::testing::Values(QuitCase{"q"}, QuitCase{"Q"}, QuitCase{"quit now"}));

TEST(MenuE2e, CtrlCAtTheMenuDrawsCaretCAndEndsWith255) {
  for (const std::string typed : {"", "ab"}) {
    SCOPED_TRACE("typed before Ctrl-C: \"" + typed + "\"");
    TempDir dir;
    PtySession pty(simLaunch(dir));
    ASSERT_TRUE(waitMenu(pty));
    pty.type(typed);
    ASSERT_TRUE(waitMenu(pty, typed));
    pty.type("\x03");
    EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(255));
    const ScreenShot s = pty.screen();
    EXPECT_EQ(s.rows[ANSWER_ROW], typed + "^C") << s;
    EXPECT_EQ(s.cursorRow, ANSWER_ROW + 1) << s;
    EXPECT_EQ(s.cursorColumn, 0) << s;
  }
}

// Each way of ending gives the terminal back as it was found.
struct EndingCase : NamedCase {
  const char* keys;  // typed at the menu; "w" then a bad number ends through the run-time error
  int status;
};

class TerminalSettingsE2e : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TerminalSettingsE2e, AreRestoredAfterTheProgramEnds) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.stdoutTo = dir / "stdout";
  PtySession pty(launch);
  ASSERT_TRUE(waitMenu(pty));
  // The dialogue runs in a mode of its own while the program is up.
  const auto during = pty.termiosNow();
  ASSERT_TRUE(during);
  EXPECT_FALSE(sameTerminalSettings(*during, pty.termiosAtStart()));

  pty.type(GetParam().keys);
  ASSERT_EQ(pty.waitExit(), ExitStatus::exitedWith(GetParam().status)) << pty.screen();
  const auto after = pty.termiosNow();
  ASSERT_TRUE(after);
  EXPECT_TRUE(sameTerminalSettings(*after, pty.termiosAtStart()))
      << "before: " << describeTerminalSettings(pty.termiosAtStart())
      << "\nafter:  " << describeTerminalSettings(*after);
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalSettingsE2e,
                         ::testing::Values(EndingCase{"Quit", "q\r", 0}, EndingCase{"CtrlC", "\x03", 255},
                                           EndingCase{"RunError", "w\r12x\r", 106}),
                         CaseName());

// The dialogue is the terminal's: the program takes no key from standard input
// and draws nothing on standard output, wherever they lead.
TEST(MenuE2e, RedirectedStandardStreamsChangeNothingInTheDialogue) {
  const std::string keys[] = {"x\r", "\r", "zz\r", "q\r"};
  auto run = [&](bool redirect, std::string& leftInPipe, std::string& written) {
    TempDir dir;
    Launch launch = simLaunch(dir);
    int in[2] = {-1, -1};
    if (redirect) {
      // Keys waiting on standard input would end the program at once if it read them.
      EXPECT_EQ(::pipe2(in, O_CLOEXEC | O_NONBLOCK), 0);
      EXPECT_EQ(::write(in[1], "q\r\n", 3), 3);
      launch.stdinFd = in[0];
      launch.stdoutTo = dir / "stdout";
    }
    PtySession pty(launch);
    EXPECT_TRUE(waitMenu(pty));
    pty.type(keys[0]);
    EXPECT_TRUE(waitMenu(pty));
    pty.type(keys[1]);
    pty.type(keys[2]);
    EXPECT_TRUE(waitMenu(pty));
    pty.type(keys[3]);
    EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
    if (redirect) {
      char buf[16];
      const ssize_t n = ::read(in[0], buf, sizeof buf);
      leftInPipe.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      written = readFileBytes(dir / "stdout");
      ::close(in[0]);
      ::close(in[1]);
    }
    return pty.screen();
  };
  std::string leftInPipe, written, unused1, unused2;
  const ScreenShot plain = run(false, unused1, unused2);
  const ScreenShot redirected = run(true, leftInPipe, written);
  EXPECT_EQ(redirected.rows, plain.rows) << "plain:\n" << plain << "redirected:\n" << redirected;
  EXPECT_EQ(redirected.cursorRow, plain.cursorRow);
  EXPECT_EQ(leftInPipe, "q\r\n") << "standard input was read";
  EXPECT_EQ(written, "") << "standard output was written";
}

TEST(MenuE2e, WithoutAControllingTerminalItSaysSoOnStderrAndEndsWith253) {
  TempDir dir;
  const auto result = runDetached(simLaunch(dir));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::exitedWith(253));
  EXPECT_EQ(result->out, "");
  EXPECT_TRUE(std::regex_match(result->err, std::regex("[^\n]+\n"))) << "stderr: \"" << result->err << "\"";
}

// A file W or C cannot open, or R cannot create: one line names it with the
// system's reason where the verdict or the success line would stand; the screen
// holds until a key, and that key is the first of the next answer.
struct FileFailureCase : NamedCase {
  const char* answer;
  std::vector<std::pair<std::string, std::string>> entries;  // the last one is the file name
  const char* drawnAfterName;
};

class FileFailureE2e : public ::testing::TestWithParam<FileFailureCase> {};

TEST_P(FileFailureE2e, NamesTheFileAndItsReasonAndWaitsForAKey) {
  const FileFailureCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  pty.type(std::string(c.answer) + "\r");
  for (const auto& [prompt, entry] : c.entries) ASSERT_TRUE(enter(pty, prompt, entry));
  const std::string& name = c.entries.back().second;
  const std::string echoed = name + "\r\n" + c.drawnAfterName;
  ASSERT_TRUE(pty.waitForTranscript([&](const std::string& t) { return t.ends_with(echoed); }))
      << "drawn: \"" << drawnAfterEntry(pty.transcript(), name) << "\"";

  // Nothing clears the screen while no key is pressed.
  pty.pump(300ms);
  EXPECT_TRUE(pty.transcript().ends_with(echoed)) << "drawn: \"" << drawnAfterEntry(pty.transcript(), name) << "\"";
  const ScreenShot held = pty.screen();
  const int row = held.rowOf(name);
  ASSERT_GE(row, 0) << held;
  EXPECT_TRUE(held.rows[static_cast<std::size_t>(row) + 1].empty()) << held;
  EXPECT_TRUE(held.rows[static_cast<std::size_t>(row) + 2].starts_with("cannot ")) << held;

  pty.type("q");
  ASSERT_TRUE(waitMenu(pty, "q"));
  pty.type("\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
  EXPECT_FALSE(std::filesystem::exists(dir / "nope.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nodir"));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FileFailureE2e,
    ::testing::Values(FileFailureCase{"WriteFromAMissingFile",
                                      "w",
                                      {{"starting addres", "0"}, {"filename", "nope.bin"}},
                                      "\r\ncannot open nope.bin: No such file or directory\r\n\r\n"},
                      FileFailureCase{"CompareWithAFolder",
                                      "c",
                                      {{"starting addres", "0"}, {"filename", "sub"}},
                                      "\r\ncannot open sub: Is a directory\r\n"},
                      FileFailureCase{
                          "ReadIntoAMissingFolder",
                          "r",
                          {{"starting addres", "0"}, {"number of bytes", "4"}, {"filename", "nodir/out.bin"}},
                          "\r\ncannot create nodir/out.bin: No such file or directory\r\n\r\n\r\n"}),
    CaseName());

}  // namespace
}  // namespace prog48
