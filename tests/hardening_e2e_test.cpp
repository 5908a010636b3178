// prog48-sim under hostile conditions: signals and resource limits, a pipe or
// a terminal that takes no more output, a stop from outside, keys typed in odd
// ways (before the program is ready, as CR LF, as UTF-8, thousands ahead),
// standard input used twice and a small stack. Every ending gives the
// terminal back with the settings it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"
#include "testing/named_case.h"
#include "testing/shown_values.h"

namespace prog48 {
namespace {

::testing::AssertionResult terminalGivenBack(PtySession& pty) {
  const auto now = pty.termiosNow();
  if (!now) return ::testing::AssertionFailure() << "no terminal settings";
  if (!sameTerminalSettings(pty.termiosAtStart(), *now)) {
    return ::testing::AssertionFailure() << "left as " << describeTerminalSettings(*now);
  }
  return ::testing::AssertionSuccess();
}

struct SignalCase : NamedCase {
  int signal;
};

class SignalAtTheMenu : public ::testing::TestWithParam<SignalCase> {};

// Every catchable signal whose default would end the process acts as SIGTERM.
TEST_P(SignalAtTheMenu, EndsWith255AndTheTerminalBack) {
  TempDir dir;
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  pty.sendSignal(GetParam().signal);
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(EXIT_INTERRUPTED));
  EXPECT_TRUE(pty.transcript().ends_with("^C\r\n")) << pty.transcript();
  EXPECT_TRUE(terminalGivenBack(pty));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheMenu,
                         ::testing::Values(SignalCase{"QUIT", SIGQUIT}, SignalCase{"USR1", SIGUSR1},
                                           SignalCase{"USR2", SIGUSR2}, SignalCase{"ALRM", SIGALRM},
                                           SignalCase{"VTALRM", SIGVTALRM}, SignalCase{"PROF", SIGPROF},
                                           SignalCase{"PWR", SIGPWR}, SignalCase{"IO", SIGIO},
                                           SignalCase{"XCPU", SIGXCPU}, SignalCase{"RTMIN", SIGRTMIN},
                                           SignalCase{"RTMAX", SIGRTMAX}),
                         CaseName());

// A file-size limit makes the write fail (EFBIG, 101) instead of ending the process.
TEST(Limits, AFileSizeLimitEndsReadingWith101AndTheReport) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.limits = {{RLIMIT_FSIZE, 1024}};
  launch.stdoutTo = dir / "stdout";
  PtySession pty(launch);
  ASSERT_TRUE(
      answerAndEnter(pty, "r", {{"starting addres", "0"}, {"number of bytes", "2000"}, {"filename", "big.bin"}}));
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(101));
  EXPECT_TRUE(readFileBytes(dir / "stdout").starts_with("Runtime error 101 at ")) << readFileBytes(dir / "stdout");
  EXPECT_EQ(std::filesystem::file_size(dir / "big.bin"), 1024u);
  EXPECT_TRUE(terminalGivenBack(pty));
}

// The simulated chip lives off the stack: a small stack still runs the menu and a command.
TEST(Limits, ASmallStackStillRunsTheMenuAndACommand) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.limits = {{RLIMIT_STACK, 80 * 1024}};
  PtySession pty(launch);
  ASSERT_TRUE(waitMenu(pty));
  pty.type("q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0));
  launch.args = {"blank", "--count", "16"};
  const auto command = runDetached(launch);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->status, ExitStatus::exitedWith(0)) << command->err;
}

// R of many bytes to standard output, a pipe whose reader never reads: the
// write blocks once the pipe is full, and SIGTERM still ends it at once.
TEST(BlockedOutput, APipeThatIsNotReadDoesNotHoldOffTheInterrupt) {
  TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Launch launch = simLaunch(dir);
  launch.stdoutFd = pipeFds[1];
  PtySession pty(launch);
  ::close(pipeFds[1]);
  ASSERT_TRUE(answerAndEnter(pty, "r", {{"starting addres", "0"}, {"number of bytes", "-1"}, {"filename", ""}}));
  // The pipe holds 64 KiB: the program is blocked in a write well before 65,535 bytes are shown.
  ASSERT_TRUE(pty.waitForTranscript([](const std::string& t) { return t.size() > 70000; }));
  pty.sendSignal(SIGTERM);
  EXPECT_EQ(pty.waitExit(10s), ExitStatus::exitedWith(EXIT_INTERRUPTED));
  EXPECT_TRUE(terminalGivenBack(pty));
  ::close(pipeFds[0]);
}

// The same with the terminal itself not drained: the program blocks drawing,
// and SIGTERM still ends it with the terminal given back.
TEST(BlockedOutput, ATerminalThatTakesNoMoreOutputDoesNotHoldOffTheInterrupt) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.stdoutTo = dir / "image.bin";
  PtySession pty(launch);
  ASSERT_TRUE(answerAndEnter(pty, "r", {{"starting addres", "0"}, {"number of bytes", "-1"}, {"filename", ""}}));
  std::this_thread::sleep_for(1s);  // nothing is read from the terminal: its buffer fills
  pty.sendSignal(SIGTERM);
  EXPECT_EQ(pty.waitExitUndrained(10s), ExitStatus::exitedWith(EXIT_INTERRUPTED));
  EXPECT_TRUE(terminalGivenBack(pty));
}

// Stopped from outside by SIGTSTP under a shell with job control: the terminal
// is given back while stopped, and raw mode comes back when it continues.
TEST(StopAndContinue, TheTerminalGoesBackWhileStoppedAndTheProgramCarriesOn) {
  TempDir dir;
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "set -m; \"$0\"; echo \"@@stopped\"; sleep 2; fg; echo \"@@end $?\"", PROG48_SIM_PATH};
  launch.workingDirectory = dir.path();
  PtySession pty(launch);
  ASSERT_TRUE(pty.waitFor(BANNER[2])) << pty.screen();
  // The shell's only child is prog48-sim, in a process group of its own.
  std::ifstream children("/proc/" + std::to_string(pty.pid()) + "/task/" + std::to_string(pty.pid()) + "/children");
  pid_t pid = 0;
  ASSERT_TRUE(children >> pid);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(pty.waitForTranscript([](const std::string& s) { return s.find("@@stopped") != std::string::npos; }));
  EXPECT_TRUE(terminalGivenBack(pty));
  ASSERT_TRUE(pty.waitForTranscript([&](const std::string&) {
    const auto now = pty.termiosNow();
    return now && !sameTerminalSettings(pty.termiosAtStart(), *now);
  })) << "raw mode never came back";
  pty.type("q\r");
  EXPECT_TRUE(pty.waitForTranscript([](const std::string& s) { return s.find("@@end 0") != std::string::npos; }))
      << pty.transcript();
}

// Keys typed while the shell still holds the terminal in cooked mode arrive
// with Enter turned into LF: still an Enter.
TEST(Keys, EnterTypedBeforeTheProgramIsReadyIsNotLost) {
  TempDir dir;
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "sleep 1; exec \"$0\"", PROG48_SIM_PATH};
  launch.workingDirectory = dir.path();
  PtySession pty(launch);
  pty.type("q\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0)) << pty.screen();
  EXPECT_TRUE(pty.screen().contains("Remove MicroProcessor"));
}

// A terminal that sends CR LF for Enter: the LF neither starts another answer
// nor ends the compare's wait, so the verdict stays on the screen.
TEST(Keys, CarriageReturnAndLineFeedAreOneEnter) {
  TempDir dir;
  writeFileBytes(dir / "empty.bin", "");
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(waitMenu(pty));
  pty.type("c\r\n");
  ASSERT_TRUE(pty.waitFor("starting addres"));
  pty.type("0\r\n");
  ASSERT_TRUE(pty.waitFor("filename"));
  pty.type("empty.bin\r\n");
  ASSERT_TRUE(pty.waitFor("programming succesfull!")) << pty.screen();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(pty.screen().contains("programming succesfull!")) << pty.screen();
  pty.type("q\r\n");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0)) << pty.screen();
}

// UTF-8: é is one key, one column, removed whole by Backspace; the name is created as typed.
TEST(Keys, Utf8EditingAndWrappingByGlyphs) {
  TempDir dir;
  Launch launch = simLaunch(dir);
  launch.columns = 40;
  PtySession pty(launch);
  ASSERT_TRUE(answerAndEnter(pty, "r", {{"starting addres", "0"}, {"number of bytes", "1"}}));
  ASSERT_TRUE(pty.waitFor("filename"));
  pty.type(
      "caf\xc3\xa9\x7f"
      "e\xc3\xa9\r");
  ASSERT_TRUE(waitMenu(pty)) << pty.screen();
  EXPECT_TRUE(std::filesystem::exists(dir / "cafe\xc3\xa9"));
  pty.type("r\r");
  ASSERT_TRUE(pty.waitFor("starting addres"));
  std::string glyphs;
  for (int i = 0; i < 41; ++i) glyphs += "\xc3\xa9";
  pty.type(glyphs);
  ASSERT_TRUE(pty.waitForScreen([&](const ScreenShot& s) { return s.contains(glyphs.substr(0, 80)); })) << pty.screen();
  const ScreenShot s = pty.screen();
  const int row = s.rowOf(glyphs.substr(0, 80));
  EXPECT_EQ(s.rows[static_cast<std::size_t>(row + 1)], "\xc3\xa9") << s;  // the 41st glyph starts the next row
  pty.closeMaster();
  pty.waitExit();
}

// 5,000 characters pasted during W, then Ctrl-C: it is answered at once, not when W ends.
TEST(Keys, CtrlCAfterThousandsOfKeysTypedAheadEndsTheOperation) {
  TempDir dir;
  writeFileBytes(dir / "fw.bin", std::string(100, '\x5a'));
  PtySession pty(simLaunch(dir));
  ASSERT_TRUE(answerAndEnter(pty, "w", {{"starting addres", "0"}, {"filename", "fw.bin"}}));
  ASSERT_TRUE(pty.waitForTranscript([](const std::string& t) { return valuesShownAfter(t, "fw.bin").size() >= 1; }));
  pty.type(std::string(5000, 'k'));
  pty.type("\x03");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(EXIT_INTERRUPTED));
  EXPECT_LT(valuesShownAfter(pty.transcript(), "fw.bin").size(), 100u) << "W ran to its end first";
  EXPECT_TRUE(terminalGivenBack(pty));
}

// W then C, both from a redirected standard input: C compares what is left of it.
TEST(RedirectedInput, ProgramThenCompareFromStandardInput) {
  TempDir dir;
  writeFileBytes(dir / "img.bin", "\x12\x34");
  Launch launch = simLaunch(dir);
  launch.stdinFrom = dir / "img.bin";
  PtySession pty(launch);
  ASSERT_TRUE(answerAndEnter(pty, "w", {{"starting addres", "0"}, {"filename", ""}}));
  ASSERT_TRUE(waitMenu(pty)) << pty.screen();
  ASSERT_TRUE(answerAndEnter(pty, "c", {{"starting addres", "0"}, {"filename", ""}}));
  ASSERT_TRUE(pty.waitFor("programming succesfull!")) << pty.screen();
  pty.type("x\rq\r");  // x ends the wait and, with Enter, is an answer that shows the menu again
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0)) << pty.screen();
}

}  // namespace
}  // namespace prog48
