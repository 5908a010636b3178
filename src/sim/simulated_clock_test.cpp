// prog48-sim --fast: the same adapter code and the same simulated chip, timed
// by the simulated clock, so pulses are counted and judged as in real time and
// each lasts the chip's pulse and the accesses that end it, never more.
#include "sim/simulated_clock.h"

#include <gtest/gtest.h>

#include "adapter/byte_programming.h"
#include "sim/sim_backend.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

PortRequest fastRequest(const std::string& weak) {
  PortRequest request;
  request.values["--fast"] = "";
  if (!weak.empty()) request.values["--weak"] = weak;
  return request;
}

struct FastCase : NamedCase {
  const char* weak;      // --weak, or empty
  int pulses;            // what location 0x10 gets
  std::uint8_t value;    // what it holds after
  std::uint64_t tookNs;  // on the simulated clock, from the first access to the last
};

class FastProgramming : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastProgramming, PulsesAreCountedAndLastExactlyThePulseOnTheSimulatedClock) {
  const Chip& chip = SIMULATED_CHIP;
  SimBackend sim;
  const PortRequest request = fastRequest(GetParam().weak);
  ASSERT_FALSE(sim.configure(request).failed());
  ASSERT_TRUE(sim.clock().simulated());
  PortOpening opening = sim.open(request);
  ASSERT_TRUE(opening.port);
  auto& port = static_cast<SimulatedPort&>(*opening.port);
  AdapterPort adapter(port);
  const std::uint64_t started = sim.clock().nowNs();
  programLocation(adapter, sim.clock(), chip, 0x10, 0x5A, StopTest::Equal);

  const SimChip::Location& cell = port.adapter().chip().location(0x10);
  EXPECT_EQ(cell.pulseLengthsNs.size(), std::size_t(GetParam().pulses));
  // From the access that starts the pulse to the one that ends it: the 25 ms
  // pause and the 4 accesses (1 us each) of the cycle that ends it, every pulse.
  for (const std::uint64_t each : cell.pulseLengthsNs) EXPECT_EQ(each, 25'004'000u);
  EXPECT_EQ(cell.value, GetParam().value);
  // The pulses and, between them, each access its microsecond.
  EXPECT_EQ(sim.clock().nowNs() - started, GetParam().tookNs);
}

// The 8749's scheme: a pulse for the verify phase and 3 more for each it gave.
INSTANTIATE_TEST_SUITE_P(Sim, FastProgramming,
                         ::testing::Values(FastCase{"TakesAtTheFirstPulse", "", 4, 0x5A, 100'254'000},
                                           FastCase{"TakesAtTheSeventh", "0x10=7", 28, 0x5A, 701'784'000},
                                           // Never taking: the 50 pulses of the verify phase, then left alone.
                                           FastCase{"NeverTakes", "0x10=0", 50, 0x00, 1'255'399'000}),
                         CaseName());

TEST(FastSimulator, WithoutFastTheSimulatorKeepsRealTime) {
  SimBackend sim;
  ASSERT_FALSE(sim.configure(PortRequest{}).failed());
  EXPECT_FALSE(sim.clock().simulated());
  const std::uint64_t before = sim.clock().nowNs();
  sim.clock().delayMs(2);
  EXPECT_GE(sim.clock().nowNs() - before, 2'000'000u);
}

}  // namespace
}  // namespace prog48
