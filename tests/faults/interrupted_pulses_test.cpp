// A signal (SIGTERM, SIGHUP, SIGINT and the like) raised at a random port access while the
// chip is programmed never stops the program inside a location's pulse
// sequence: every location that got a pulse got its whole sequence (4 pulses,
// or 200 for one that never reads back low enough), its value was shown, and
// the program ended with status 255 right after that. In process, on a real
// TtyTerminal over a pseudo-terminal, with a fake clock so pulses take no time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "adapter/byte_programming.h"
#include "console/console.h"
#include "console/io_codes.h"
#include "menu/operations.h"
#include "sim/sim_adapter.h"
#include "system/exit_status.h"
#include "system/tty_terminal.h"
#include "testing/fake_clock.h"
#include "testing/recording_process_exit.h"
#include "testing/shown_values.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

constexpr int LOCATIONS = 48;
constexpr std::size_t WHOLE_SEQUENCE_NEVER_TAKES = 200;  // 50 read back, then 150 more
constexpr std::uint64_t READS_NEVER_TAKES = 50;
constexpr std::size_t WHOLE_SEQUENCE_TAKES_AT_ONCE = 4;  // 1 read back, then 3 more
constexpr std::uint64_t ACCESSES_PER_PULSE = 50;
constexpr std::uint64_t ACCESSES_PER_READ = 59;
constexpr std::uint64_t ACCESSES_BEFORE_PROGRAMMING = 22;  // restAdapter at the menu

// The simulator behind a port that raises a signal at one chosen access.
class SignallingPort : public PortIo {
 public:
  SignallingPort(SimAdapter& sim, std::uint64_t at, int sig) : sim_(sim), at_(at), sig_(sig) {}
  void write(PortRegister reg, std::uint8_t value) override {
    sim_.write(reg, value);
    tick();
  }
  std::uint8_t read(PortRegister reg) override {
    const std::uint8_t v = sim_.read(reg);
    tick();
    return v;
  }

 private:
  void tick() {
    if (++count_ == at_) raise(sig_);
  }
  SimAdapter& sim_;
  std::uint64_t at_;
  int sig_;
  std::uint64_t count_ = 0;
};

// Everything the master side of the pty has to read, without waiting.
std::string drain(int master) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

struct Outcome {
  int status = -1;
  std::vector<std::size_t> pulses;  // per location
  std::vector<int> shown;
  std::string transcript;
};

// One run of the menu: "W", start 0, the image; the signal at access `at`.
Outcome programWithSignal(const std::vector<std::uint8_t>& image, const std::vector<bool>& neverTakes, int sig,
                          std::uint64_t at, const fs::path& dir) {
  const fs::path imagePath = dir / "image";
  {
    std::ofstream out(imagePath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // the keys typed below must reach the program as typed
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const std::string keys = "W\r0\r" + imagePath.string() + "\r";
  EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));

  Outcome outcome;
  {
    auto terminal = TtyTerminal::adopt(slave);
    EXPECT_NE(terminal, nullptr);
    FakeClock clock;
    SimAdapter sim(clock);
    for (int a = 0; a < LOCATIONS; ++a) {
      // Preset above the wanted value and never lowered: read-back never passes.
      if (neverTakes[std::size_t(a)]) sim.chip().preset(std::uint16_t(a), 0xFF);
    }
    SignallingPort port(sim, at, sig);
    AdapterPort adapter(port);
    RecordingProcessExit exit;
    Console console(*terminal, exit);
    Session session(console, adapter, clock);
    try {
      runMenu(session);
    } catch (const ProcessEnded& ended) {
      outcome.status = ended.status;
    }
    for (int a = 0; a < LOCATIONS; ++a)
      outcome.pulses.push_back(sim.chip().location(std::uint16_t(a)).pulseLengthsNs.size());
  }
  outcome.transcript = drain(master);
  outcome.shown = valuesShownAfter(outcome.transcript, imagePath.string());
  ::close(master);
  return outcome;
}

class SignalInsidePulses : public ::testing::TestWithParam<int> {};

TEST_P(SignalInsidePulses, EveryPulsedLocationGotItsWholeSequenceAndWasShown) {
  const TempDir dir("prog48-faults");
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int run = 0; run < 20; ++run) {
    std::vector<std::uint8_t> image(LOCATIONS);
    std::vector<bool> neverTakes(LOCATIONS);
    std::uint64_t accesses = ACCESSES_BEFORE_PROGRAMMING;
    for (int a = 0; a < LOCATIONS; ++a) {
      neverTakes[std::size_t(a)] = random() % 4 == 0;
      image[std::size_t(a)] = neverTakes[std::size_t(a)] ? 0x3C : static_cast<std::uint8_t>(random());
      accesses += neverTakes[std::size_t(a)]
                      ? WHOLE_SEQUENCE_NEVER_TAKES * ACCESSES_PER_PULSE + READS_NEVER_TAKES * ACCESSES_PER_READ
                      : WHOLE_SEQUENCE_TAKES_AT_ONCE * ACCESSES_PER_PULSE + ACCESSES_PER_READ;
    }
    // Any access of the programming, from the first pulse's first to the last's last.
    const std::uint64_t at =
        std::uniform_int_distribution<std::uint64_t>(ACCESSES_BEFORE_PROGRAMMING + 1, accesses)(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ", signal at access " +
                 std::to_string(at) + " of " + std::to_string(accesses));

    const Outcome o = programWithSignal(image, neverTakes, GetParam(), at, dir.path());
    ASSERT_EQ(o.status, EXIT_INTERRUPTED);
    std::size_t pulsed = 0;
    while (pulsed < o.pulses.size() && o.pulses[pulsed] != 0) ++pulsed;
    ASSERT_GT(pulsed, 0u) << "the signal came during programming";
    for (std::size_t a = 0; a < o.pulses.size(); ++a) {
      const std::size_t whole = neverTakes[a] ? WHOLE_SEQUENCE_NEVER_TAKES : WHOLE_SEQUENCE_TAKES_AT_ONCE;
      if (a < pulsed) {
        EXPECT_EQ(o.pulses[a], whole) << "location " << a << " got part of its sequence";
      } else {
        EXPECT_EQ(o.pulses[a], 0u) << "location " << a << " pulsed after the program should have ended";
      }
    }
    ASSERT_EQ(o.shown.size(), pulsed) << "values shown against locations pulsed" << o.transcript;
    for (std::size_t a = 0; a < pulsed; ++a) EXPECT_EQ(o.shown[a], image[a]) << "value shown for location " << a;
  }
}

// The interrupt keys, and other signals whose default would end the process.
INSTANTIATE_TEST_SUITE_P(Signals, SignalInsidePulses,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGXCPU, SIGALRM, SIGRTMIN),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return std::string(name ? name : "RTMIN");
                         });

}  // namespace
}  // namespace prog48
