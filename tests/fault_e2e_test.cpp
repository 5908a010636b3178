// Faults from outside, end to end on prog48-sim: a signal at a random moment
// of programming, the terminal hanging up in the middle of an operation, and
// kill -9 in the middle of a read. The simulated chip is erased to zeros and
// takes a byte at the first pulse, so programming costs about 100 ms a byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "testing/named_case.h"
#include "testing/shown_values.h"

namespace prog48 {
namespace {

// A fresh seed per run, printed with every failure so the moment can be replayed.
unsigned freshSeed() { return std::random_device{}(); }

// CPU time (user and system) of a child that has ended but is not yet reaped,
// in seconds; nothing when it has not ended by the deadline.
std::optional<double> cpuSecondsOnceEnded(pid_t pid, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(stat.substr(close + 2));
      std::string state;
      fields >> state;
      if (state == "Z") {
        std::string skip;
        for (int field = 4; field < 14; ++field) fields >> skip;  // fields 4 to 13
        long utime = 0, stime = 0;
        fields >> utime >> stime;
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

struct FaultRun {
  TempDir dir;
  std::unique_ptr<PtySession> pty;

  FaultRun() {
    Launch launch = simLaunch(dir);
    launch.stdoutTo = dir / "stdout";
    pty = std::make_unique<PtySession>(launch);
  }

  ::testing::AssertionResult start(std::string_view answer,
                                   std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    return answerAndEnter(*pty, answer, entries);
  }

  // Waits until at least n values are shown after the echo of entry.
  bool waitValues(std::string_view entry, std::size_t n) {
    return pty->waitForTranscript([&](const std::string& t) { return valuesShownAfter(t, entry).size() >= n; });
  }
};

// Signals at a random moment of programming: twenty runs over the three signals.
class SignalDuringProgramming : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringProgramming, EndsWith255AndGivesTheTerminalBack) {
  const int sig = GetParam();
  constexpr int RUNS = 20;
  constexpr int SIGNALS = 3;
  const int index = sig == SIGTERM ? 0 : sig == SIGHUP ? 1 : 2;
  for (int run = index; run < RUNS; run += SIGNALS) {
    const unsigned seed = freshSeed();
    std::mt19937 random(seed);
    const int delayMs = std::uniform_int_distribution<int>(0, 1200)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ", signal " +
                 std::to_string(delayMs) + " ms after the first value");
    FaultRun f;
    writeFileBytes(f.dir / "image", std::string(16, '\x5A'));
    ASSERT_TRUE(f.start("w", {{"starting addres", "0"}, {"filename", "image"}}));
    ASSERT_TRUE(f.waitValues("image", 1)) << f.pty->screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    f.pty->sendSignal(sig);
    ASSERT_EQ(f.pty->waitExit(), ExitStatus::exitedWith(255)) << f.pty->screen();
    const auto now = f.pty->termiosNow();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(sameTerminalSettings(*now, f.pty->termiosAtStart()))
        << "at start: " << describeTerminalSettings(f.pty->termiosAtStart())
        << "\nafter: " << describeTerminalSettings(*now);
    EXPECT_TRUE(f.pty->screen().contains("^C")) << f.pty->screen();
    EXPECT_EQ(readFileBytes(f.dir / "stdout"), "") << "an interrupt gives no report";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringProgramming, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The terminal hangs up (its master is closed) in the middle of an operation:
// the program ends soon, as by the interrupt key, and burns no processor time
// on the dead terminal. The deadline is generous for loaded sanitizer builds;
// a program that spun or waited on the dead terminal would never end.
struct HangUpCase : NamedCase {
  const char* answer;
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  std::string_view waitAfter;  // the entry after whose echo values must show first
};

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, EndsAtOnceWithoutSpinning) {
  const HangUpCase& c = GetParam();
  FaultRun f;
  writeFileBytes(f.dir / "image", std::string(64, '\x33'));
  ASSERT_TRUE(waitMenu(*f.pty));
  f.pty->type(std::string(c.answer) + "\r");
  for (const auto& [prompt, entry] : c.entries) ASSERT_TRUE(enter(*f.pty, prompt, entry));
  if (!c.waitAfter.empty())
    ASSERT_TRUE(f.waitValues(c.waitAfter, 3)) << f.pty->screen();
  else
    ASSERT_TRUE(f.pty->waitFor("starting addres")) << f.pty->screen();

  const pid_t pid = f.pty->pid();
  f.pty->closeMaster();
  const auto cpu = cpuSecondsOnceEnded(pid, std::chrono::seconds(10));
  ASSERT_TRUE(cpu.has_value()) << "still running 10 s after the hang-up";
  // Programming spins about 1 ms of every 25 ms pulse: well under a tenth of a
  // core over the second or two a run takes.
  EXPECT_LT(*cpu, 0.5) << "processor seconds used in all";
  EXPECT_EQ(f.pty->waitExit(), ExitStatus::exitedWith(255));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, HangUp,
    ::testing::Values(HangUpCase{"WhileProgramming", "w", {{"starting addres", "0"}, {"filename", "image"}}, "image"},
                      HangUpCase{"WhileWaitingForAnEntry", "r", {}, ""},
                      HangUpCase{"WhileReading",
                                 "r",
                                 {{"starting addres", "0"}, {"number of bytes", "65535"}, {"filename", "dump"}},
                                 "dump"}),
    CaseName());

// kill -9 in the middle of a read: every byte shown before the kill is in the
// file, except perhaps the one in flight (shown, not yet written), and the file
// holds nothing but what the chip holds.
TEST(KillDuringRead, FileHoldsEveryByteShownBeforeTheKill) {
  const std::string image = "\x01\x7F\x80\xFF\x10\x20\x30\x40";
  for (int run = 0; run < 3; ++run) {
    const unsigned seed = freshSeed();
    std::mt19937 random(seed);
    const int delayMs = std::uniform_int_distribution<int>(0, 150)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ", kill " + std::to_string(delayMs) +
                 " ms after the first values");
    FaultRun f;
    writeFileBytes(f.dir / "image", image);
    ASSERT_TRUE(f.start("w", {{"starting addres", "0"}, {"filename", "image"}}));
    ASSERT_TRUE(waitMenu(*f.pty)) << f.pty->screen();
    f.pty->type("r\r");
    ASSERT_TRUE(enter(*f.pty, "starting addres", "0"));
    ASSERT_TRUE(enter(*f.pty, "number of bytes", "65535"));
    ASSERT_TRUE(enter(*f.pty, "filename", "dump"));
    ASSERT_TRUE(f.waitValues("dump", 50)) << f.pty->screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    f.pty->sendSignal(SIGKILL);
    ASSERT_EQ(f.pty->waitExit(), ExitStatus::killedBy(SIGKILL));

    const std::vector<int> shown = valuesShownAfter(f.pty->transcript(), "dump");
    const std::string file = readFileBytes(f.dir / "dump");
    ASSERT_GE(file.size() + 1, shown.size()) << "file bytes against values shown";
    // The chip aliases every 2,048 addresses: the image at 0, zeros elsewhere.
    const auto chipAt = [&](std::size_t address) -> int {
      const std::size_t location = address % 2048;
      return location < image.size() ? static_cast<unsigned char>(image[location]) : 0;
    };
    for (std::size_t k = 0; k < shown.size(); ++k) ASSERT_EQ(shown[k], chipAt(k)) << "value shown at " << k;
    for (std::size_t k = 0; k < file.size(); ++k) {
      ASSERT_EQ(static_cast<unsigned char>(file[k]), chipAt(k)) << "file byte " << k;
    }
  }
}

}  // namespace
}  // namespace prog48
