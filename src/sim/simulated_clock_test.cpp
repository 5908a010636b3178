// prog48-sim --fast: the same adapter code and the same simulated chip, timed
// by the simulated clock, so pulses are counted and judged as in real time and
// each lasts the chip's pulse and the accesses that end it, never more.
#include "sim/simulated_clock.h"

#include <gtest/gtest.h>

#include "adapter/byte_programming.h"
#include "sim/sim_backend.h"

namespace prog48 {
namespace {

PortRequest fastRequest(const std::string& weak) {
  PortRequest request;
  request.values["--fast"] = "";
  if (!weak.empty()) request.values["--weak"] = weak;
  return request;
}

struct FastCase {
  const char* weak;    // --weak, or empty
  int pulses;          // what location 0x10 gets
  std::uint8_t value;  // what it holds after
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
  const std::uint64_t accessesBefore = port.adapter().portAccesses();
  programLocation(adapter, sim.clock(), chip, 0x10, 0x5A, StopTest::Equal);

  const SimChip::Location& cell = port.adapter().chip().location(0x10);
  EXPECT_EQ(cell.pulseLengthsNs.size(), std::size_t(GetParam().pulses));
  // From the access that starts the pulse to the one that ends it: the pause
  // and the few accesses of the cycle that ends it, the same for every pulse.
  ASSERT_FALSE(cell.pulseLengthsNs.empty());
  const std::uint64_t length = cell.pulseLengthsNs.front();
  EXPECT_GE(length, chip.pulseNs());
  EXPECT_LE(length, chip.pulseNs() + 8 * SimulatedClock::ACCESS_NS);
  EXPECT_EQ(length % SimulatedClock::ACCESS_NS, 0u);
  for (const std::uint64_t each : cell.pulseLengthsNs) EXPECT_EQ(each, length);
  EXPECT_EQ(cell.value, GetParam().value);
  // Between the pulses the accesses spend their own time, one step each.
  const std::uint64_t accesses = port.adapter().portAccesses() - accessesBefore;
  const std::uint64_t took = sim.clock().nowNs() - started;
  const std::uint64_t pulsesNs = std::uint64_t(GetParam().pulses) * chip.pulseNs();
  EXPECT_GT(took, pulsesNs);
  EXPECT_LT(took, pulsesNs + accesses * SimulatedClock::ACCESS_NS);
  EXPECT_EQ((took - pulsesNs) % SimulatedClock::ACCESS_NS, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sim, FastProgramming,
                         ::testing::Values(FastCase{"", 1 + SIMULATED_CHIP.overprogramFactor, 0x5A},
                                           FastCase{"0x10=7", 7 * (1 + SIMULATED_CHIP.overprogramFactor), 0x5A},
                                           // Never taking: the most pulses of the verify phase, then left alone.
                                           FastCase{"0x10=0", SIMULATED_CHIP.mostPulses, 0x00}));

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
