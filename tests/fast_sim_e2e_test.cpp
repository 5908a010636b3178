// prog48-sim --fast end to end: a write's pulses counted and judged on the
// simulated clock, the trace stamped with that clock, the summary saying its
// time is simulated, and the menu running on it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t PULSE_NS = 25'000'000;
constexpr std::uint64_t ACCESS_NS = 1'000;  // one port access's step of simulated time

// The times a VCD file stamps, in order.
std::vector<std::uint64_t> stamps(const std::string& vcd) {
  std::vector<std::uint64_t> times;
  std::istringstream lines(vcd);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '#') times.push_back(std::stoull(line.substr(1)));
  }
  return times;
}

// The gaps between the trace's stamps that are pulses (no access for over a millisecond).
std::vector<std::uint64_t> pulseGaps(const std::vector<std::uint64_t>& times) {
  std::vector<std::uint64_t> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > 1'000'000) gaps.push_back(times[i] - times[i - 1]);
  }
  return gaps;
}

TEST(FastSimulator, AWriteIsPulsedJudgedAndTracedInSimulatedTime) {
  TempDir dir("prog48-fast");
  writeFileBytes(dir / "fw.bin", std::string(16, '\xA5'));
  // 0x003 takes only at its seventh pulse: 7 + 21 there, 1 + 3 at the 15 others.
  const int pulses = 7 * 4 + 15 * 4;
  auto r = runToEnd(
      simLaunch(dir, {"--fast", "write", "fw.bin", "--chip-file", "c.bin", "--weak", "3=7", "--trace", "run.vcd"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("write: 16 programmed, 0 skipped, 0 failed; " + std::to_string(pulses) +
                       " pulses in 2.2 s "
                       "of simulated time; verify phase: fewest 1, median 1, most 7 pulses"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFileBytes(dir / "c.bin").substr(0, 16), std::string(16, '\xA5'));

  const std::string vcd = readFileBytes(dir / "run.vcd");
  EXPECT_EQ(vcd.rfind("$comment prog48 port accesses as connector pin levels, in simulated time $end\n", 0), 0u)
      << vcd.substr(0, 200);
  const auto times = stamps(vcd);
  ASSERT_FALSE(times.empty());
  // Each stamp once, in order, the last one too: a clock that stood still since the last access stamps nothing more.
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()), times.end());
  // Simulated time moves by whole access steps and pauses alone.
  for (const std::uint64_t t : times) ASSERT_EQ(t % ACCESS_NS, 0u) << t;
  const auto gaps = pulseGaps(times);
  EXPECT_EQ(gaps.size(), std::size_t(pulses));
  for (const std::uint64_t gap : gaps) {
    EXPECT_GE(gap, PULSE_NS);
    EXPECT_LE(gap, PULSE_NS + 10 * ACCESS_NS);
  }
  EXPECT_GE(times.back(), pulses * PULSE_NS);

  // Without --fast the simulator keeps real time, and says nothing of it.
  writeFileBytes(dir / "one.bin", "\xA5");
  r = runToEnd(simLaunch(dir, {"write", "one.bin", "--trace", "real.vcd"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(r.err.find("simulated"), std::string::npos) << r.err;
  EXPECT_EQ(readFileBytes(dir / "real.vcd").find("simulated"), std::string::npos);
}

TEST(FastSimulator, TheMenuTakesItToo) {
  TempDir dir("prog48-fast-menu");
  writeFileBytes(dir / "fw.bin", std::string(256, '\x11'));
  PtySession menu(simLaunch(dir, {"--fast", "--trace", "menu.vcd", "--chip-file", "c.bin"}));
  // W pulses each of the 256 locations 1 + 3 times: 25.6 s of pulses, in simulated time.
  for (const auto& [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
           {"<Q>uit", "W\r"}, {"starting addres", "0\r"}, {"filename", "fw.bin\r"}}) {
    ASSERT_TRUE(menu.waitFor(prompt)) << menu.screen();
    menu.type(keys);
  }
  ASSERT_TRUE(menu.waitForTranscript([](const std::string& t) { return t.find("<Q>uit") != t.rfind("<Q>uit"); }, 120s))
      << menu.screen();
  menu.type("Q\r");
  EXPECT_EQ(menu.waitExit(), ExitStatus::exitedWith(0)) << menu.screen();
  EXPECT_EQ(readFileBytes(dir / "c.bin").substr(0, 256), std::string(256, '\x11'));
  const std::string vcd = readFileBytes(dir / "menu.vcd");
  EXPECT_NE(vcd.find("in simulated time"), std::string::npos);
  EXPECT_EQ(pulseGaps(stamps(vcd)).size(), 256u * 4);
}

}  // namespace
}  // namespace prog48
