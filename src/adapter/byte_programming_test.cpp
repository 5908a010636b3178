// Byte programming: pulses and reads per location, counted by the simulated
// chip, for every way the verify phase can end.
#include "adapter/byte_programming.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "adapter/chip_location.h"
#include "sim/sim_adapter.h"
#include "testing/fake_clock.h"

namespace prog48 {
namespace {

// Calls onPulse during every pause, that is in the middle of every programming pulse.
class PulseWatchClock : public FakeClock {
 public:
  void delayMs(std::uint16_t ms) override {
    FakeClock::delayMs(ms);
    if (onPulse) onPulse();
  }
  std::function<void()> onPulse;
};

constexpr std::uint16_t ADDRESS = 0x5C3;
constexpr int NO_CHANGE = 0;

struct Case {
  const char* what;
  std::uint8_t holds;   // the location's contents before the call
  int pulsesNeeded;     // SimChip's count before the bits take, or SimChip::NEVER
  int dropsAfterPulse;  // the location reads the wanted value from this pulse on (NO_CHANGE: never forced)
  std::uint8_t wanted;
  std::size_t pulses;
  int reads;
  std::uint8_t endsHolding;
};

// Read-backs below the wanted value end the verify phase, and the simulated EPROM
// only gains bits; a location that reads above the wanted value until pulse k is
// made by forcing it to the wanted value during that pulse.
const Case CASES[] = {
    {"takes at the first pulse", 0x00, 1, NO_CHANGE, 0x3C, 4, 1, 0x3C},
    {"already holds the wanted value", 0x3C, 1, NO_CHANGE, 0x3C, 4, 1, 0x3C},
    {"erased and never takes: reads below", 0x00, SimChip::NEVER, NO_CHANGE, 0x3C, 4, 1, 0x00},
    {"reads below the wanted value", 0x20, SimChip::NEVER, NO_CHANGE, 0x3C, 4, 1, 0x20},
    {"passes after pulse 2", 0xFF, SimChip::NEVER, 2, 0x3C, 8, 2, 0x3C},
    {"passes after pulse 3", 0xFF, SimChip::NEVER, 3, 0x3C, 12, 3, 0x3C},
    {"passes after pulse 49", 0xFF, SimChip::NEVER, 49, 0x3C, 196, 49, 0x3C},
    {"passes only after the fiftieth pulse", 0xFF, SimChip::NEVER, 50, 0x3C, 200, 50, 0x3C},
    {"never passes", 0xFF, SimChip::NEVER, NO_CHANGE, 0x3C, 200, 50, 0xFF},
    {"holds a bit the wanted byte lacks", 0x3D, 1, NO_CHANGE, 0x3C, 200, 50, 0x3D},
    {"wanted 0xFF on an erased location that never takes", 0x00, SimChip::NEVER, NO_CHANGE, 0xFF, 4, 1, 0x00},
    {"wanted 0xFF on a location holding 0xAA", 0xAA, 1, NO_CHANGE, 0xFF, 4, 1, 0xFF},
    {"wanted 0x00 on a location holding 0x01", 0x01, 1, NO_CHANGE, 0x00, 200, 50, 0x01},
};

TEST(ProgramLocation, PulsesAndReadsPerLocation) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    PulseWatchClock clock;
    SimAdapter sim(clock);
    AdapterPort adapter(sim);
    sim.chip().preset(ADDRESS, c.holds);
    sim.chip().setPulsesNeeded(ADDRESS, c.pulsesNeeded);

    // The reads made before each pulse: shows the order pulse, read, ..., then pulses alone.
    std::vector<int> readsBeforePulse;
    clock.onPulse = [&] {
      readsBeforePulse.push_back(sim.chip().location(ADDRESS).reads);
      if (static_cast<int>(readsBeforePulse.size()) == c.dropsAfterPulse) sim.chip().preset(ADDRESS, c.wanted);
    };

    programLocation(adapter, clock, MENU_CHIP, ADDRESS, c.wanted);

    const SimChip::Location& cell = sim.chip().location(ADDRESS);
    EXPECT_EQ(cell.pulseLengthsNs.size(), c.pulses);
    EXPECT_EQ(cell.reads, c.reads);
    EXPECT_EQ(cell.value, c.endsHolding);
    for (const std::uint64_t ns : cell.pulseLengthsNs) EXPECT_GE(ns, 25'000'000u);

    std::vector<int> expectedOrder;
    for (int i = 0; i < c.reads; ++i) expectedOrder.push_back(i);
    expectedOrder.insert(expectedOrder.end(), static_cast<std::size_t>(3 * c.reads), c.reads);
    EXPECT_EQ(readsBeforePulse, expectedOrder);

    // Only the one location was touched, and only through well-formed cycles.
    std::size_t otherPulses = 0;
    int otherReads = 0;
    for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a) {
      if (a == ADDRESS) continue;
      otherPulses += sim.chip().location(a).pulseLengthsNs.size();
      otherReads += sim.chip().location(a).reads;
    }
    EXPECT_EQ(otherPulses, 0u);
    EXPECT_EQ(otherReads, 0);
    EXPECT_EQ(sim.contractViolations(), 0);
    EXPECT_EQ(sim.adapterRegister(REG_MODE), MODE_WRITE_SETUP);
  }
}

// The command line's stop test waits for the byte itself: a location whose
// bits take after k pulses gets k pulses and reads, then 3k more pulses; one
// that never reads its byte back gets its fifty and no more. A healthy chip
// gets the same 1 + 3.
struct EqualCase {
  const char* what;
  std::uint8_t holds;
  int pulsesNeeded;  // SimChip's count before the bits take; NEVER: they never do
  int verifyPulses;  // what programLocation gives back, and the reads it makes
  bool passed;
  std::size_t pulses;  // all the location got
  std::uint8_t endsHolding;
};

const EqualCase EQUAL_CASES[] = {
    {"takes at the first pulse", 0x00, 1, 1, true, 4, 0x3C},
    {"takes at the second", 0x00, 2, 2, true, 8, 0x3C},
    {"takes at the third", 0x00, 3, 3, true, 12, 0x3C},
    {"takes at the 49th", 0x00, 49, 49, true, 196, 0x3C},
    {"takes at the fiftieth", 0x00, 50, 50, true, 200, 0x3C},
    {"never takes", 0x00, SimChip::NEVER, 50, false, 50, 0x00},
    {"takes, but holds a bit the wanted byte lacks", 0x01, 1, 50, false, 50, 0x3D},
};

TEST(ProgramLocation, WaitingForTheByteGivesEachLocationThePulsesItNeeds) {
  for (const EqualCase& c : EQUAL_CASES) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    SimAdapter sim(clock);
    AdapterPort adapter(sim);
    sim.chip().preset(ADDRESS, c.holds);
    sim.chip().setPulsesNeeded(ADDRESS, c.pulsesNeeded);
    const VerifyPhase phase = programLocation(adapter, clock, DEFAULT_CHIP, ADDRESS, 0x3C, StopTest::Equal);
    EXPECT_EQ(phase.pulses, c.verifyPulses);
    EXPECT_EQ(phase.passed, c.passed);
    const SimChip::Location& cell = sim.chip().location(ADDRESS);
    EXPECT_EQ(cell.pulseLengthsNs.size(), c.pulses);
    EXPECT_EQ(cell.reads, c.verifyPulses);
    EXPECT_EQ(cell.value, c.endsHolding);
    EXPECT_EQ(sim.contractViolations(), 0);
  }
}

TEST(ProgramLocation, EachCallStartsAfresh) {
  // A location that failed to take must not shorten or lengthen the next call.
  FakeClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  sim.chip().preset(0x100, 0xFF);
  sim.chip().setPulsesNeeded(0x100, SimChip::NEVER);

  programLocation(adapter, clock, MENU_CHIP, 0x100, 0x3C);
  programLocation(adapter, clock, MENU_CHIP, 0x101, 0x3C);
  programLocation(adapter, clock, MENU_CHIP, 0x100, 0x3C);

  EXPECT_EQ(sim.chip().location(0x100).pulseLengthsNs.size(), 400u);
  EXPECT_EQ(sim.chip().location(0x100).reads, 100);
  EXPECT_EQ(sim.chip().location(0x101).pulseLengthsNs.size(), 4u);
  EXPECT_EQ(sim.chip().location(0x101).reads, 1);
  EXPECT_EQ(sim.chip().value(0x101), 0x3C);
  EXPECT_EQ(clock.delays(), 404);
}

// A row with another scheme: its pulse length, most pulses and
// over-programming are what the chip gets, as the simulator measures them, and
// the simulator's chip of that row takes only pulses near its own length.
TEST(ProgramLocation, TheChipsRowGivesTheScheme) {
  constexpr Chip SLOW{"8748X", 1024, ChipKind::Eprom, 50, 20, 2};
  const struct {
    const char* what;
    const Chip& programmedAs;
    int pulsesNeeded;
    StopTest stop;
    std::size_t pulses;
    std::uint64_t eachNs;
    std::uint8_t endsHolding;
  } cases[] = {
      {"takes at the first pulse", SLOW, 1, StopTest::Equal, 1 + 2, 50'000'000, 0x3C},
      {"takes at the fourth", SLOW, 4, StopTest::Equal, 4 + 8, 50'000'000, 0x3C},
      {"never takes: its most pulses, no more", SLOW, SimChip::NEVER, StopTest::Equal, 20, 50'000'000, 0x00},
      {"the 8749's 25 ms pulses are too short for it", DEFAULT_CHIP, 1, StopTest::Equal, 50, 25'000'000, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    SimAdapter sim(clock, SLOW);
    AdapterPort adapter(sim);
    sim.chip().setPulsesNeeded(0x3FF, c.pulsesNeeded);
    programLocation(adapter, clock, c.programmedAs, 0x3FF, 0x3C, c.stop);
    const SimChip::Location& cell = sim.chip().location(0x3FF);
    EXPECT_EQ(cell.pulseLengthsNs, std::vector<std::uint64_t>(c.pulses, c.eachNs));
    EXPECT_EQ(cell.value, c.endsHolding);
    EXPECT_EQ(sim.contractViolations(), 0);
  }
}

}  // namespace
}  // namespace prog48
