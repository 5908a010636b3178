// Chip location access: the cycle sequences of a read and a pulse, the address
// arrangement on the adapter registers, and the same operations against the
// simulated adapter.
#include "adapter/chip_location.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "sim/sim_adapter.h"
#include "testing/fake_clock.h"
#include "testing/recording_port.h"

namespace prog48 {
namespace {

using namespace recorded;

// Address-phase control bytes, from the wiring table, by register number.
constexpr std::uint8_t WRITE_ADDRESS_BYTE[] = {0x0F, 0x0E, 0x0D, 0x0C};
constexpr std::uint8_t READ_ADDRESS_BYTE[] = {0x0B, 0x0A, 0x09, 0x08};

// One row of a cycle table: register, direction and the data-phase control byte.
struct Cycle {
  std::uint8_t reg;
  bool write;
  std::uint8_t dataPhaseByte;
};

// The port accesses a cycle table stands for; read cycles answer from statuses in turn.
std::vector<PortAccess> expand(const std::vector<Cycle>& cycles, std::vector<std::uint8_t> statuses = {}) {
  std::vector<PortAccess> out;
  std::size_t nextStatus = 0;
  for (const Cycle& c : cycles) {
    out.push_back(W(DATA, 0x05));
    out.push_back(W(CONTROL, c.write ? WRITE_ADDRESS_BYTE[c.reg] : READ_ADDRESS_BYTE[c.reg]));
    out.push_back(W(DATA, 0x04));
    out.push_back(W(CONTROL, c.dataPhaseByte));
    if (!c.write) out.push_back(R(STATUS, statuses.at(nextStatus++)));
    out.push_back(W(DATA, 0x05));
  }
  return out;
}

// The control bytes written in the data phase of each cycle, in order.
std::vector<std::uint8_t> dataPhaseBytes(const std::vector<PortAccess>& accesses) {
  std::vector<std::uint8_t> out;
  bool d0Low = false;
  for (const PortAccess& a : accesses) {
    if (a.isWrite && a.reg == DATA) d0Low = (a.value & 1) == 0;
    if (a.isWrite && a.reg == CONTROL && d0Low) out.push_back(a.value);
  }
  return out;
}

// A clock that lets a test look at the port at the moment of each pause.
class WatchedClock : public FakeClock {
 public:
  void delayMs(std::uint16_t ms) override {
    FakeClock::delayMs(ms);
    if (onDelay) onDelay(ms);
  }
  std::function<void(std::uint16_t)> onDelay;
};

// Status bytes for the nibbles 3 and 12 in negative logic, Busy read inverted; bits 0..3 are noise.
constexpr std::uint8_t STATUS_NIBBLE_3 = 0x47;
constexpr std::uint8_t STATUS_NIBBLE_12 = 0xB2;
constexpr std::uint8_t STATUS_ALL_HIGH = 0x7F;
constexpr std::uint8_t STATUS_ALL_LOW = 0x80;

TEST(ChipLocation, ReadLocationWorkedExample) {
  RecordingPort port;
  port.statusQueue = {STATUS_NIBBLE_3, STATUS_NIBBLE_12, STATUS_NIBBLE_3, STATUS_NIBBLE_12};
  AdapterPort adapter(port);

  EXPECT_EQ(readLocation(adapter, 0x5C3), 0x3C);

  const std::vector<Cycle> table = {
      {1, true, 0x0A},  {0, true, 0x0B},  {2, true, 0x08},  {3, true, 0x07},  {1, true, 0x00}, {0, true, 0x07},
      {3, false, 0x04}, {2, false, 0x04}, {3, false, 0x04}, {2, false, 0x04}, {0, true, 0x0B},
  };
  const std::vector<std::uint8_t> column = {0x0A, 0x0B, 0x08, 0x07, 0x00, 0x07, 0x04, 0x04, 0x04, 0x04, 0x0B};
  EXPECT_EQ(dataPhaseBytes(port.accesses), column);
  EXPECT_EQ(port.accesses, expand(table, {STATUS_NIBBLE_3, STATUS_NIBBLE_12, STATUS_NIBBLE_3, STATUS_NIBBLE_12}));
}

TEST(ChipLocation, PulseLocationWorkedExampleWaitsOnceBetweenPulseAndSetup) {
  RecordingPort port;
  AdapterPort adapter(port);
  WatchedClock clock;
  std::vector<std::size_t> accessesAtDelay;
  std::vector<std::uint16_t> delays;
  clock.onDelay = [&](std::uint16_t ms) {
    accessesAtDelay.push_back(port.accesses.size());
    delays.push_back(ms);
  };

  pulseLocation(adapter, clock, MENU_CHIP, 0x5C3, 0x3C);

  const std::vector<Cycle> table = {
      {1, true, 0x0A}, {0, true, 0x0B}, {2, true, 0x08}, {3, true, 0x07}, {1, true, 0x00},
      {0, true, 0x03}, {2, true, 0x07}, {3, true, 0x08}, {0, true, 0x00}, {0, true, 0x03},
  };
  EXPECT_EQ(dataPhaseBytes(port.accesses),
            (std::vector<std::uint8_t>{0x0A, 0x0B, 0x08, 0x07, 0x00, 0x03, 0x07, 0x08, 0x00, 0x03}));
  EXPECT_EQ(port.accesses, expand(table));
  // One pause of 25 ms, after the ninth cycle (MODE_WRITE_PULSE) and before the tenth.
  EXPECT_EQ(delays, std::vector<std::uint16_t>{25});
  EXPECT_EQ(accessesAtDelay, std::vector<std::size_t>{9 * 5});
  EXPECT_EQ(clock.nowNs(), 25'000'000u);
}

TEST(ChipLocation, AddressHighNibbleForEveryValueOfBitsElevenToEight) {
  // Address bits 11..8 as a number, and the register value the table gives for it.
  const std::uint8_t expected[16] = {1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10, 6, 14};
  FakeClock clock;
  for (unsigned bits = 0; bits < 16; ++bits) {
    const auto address = static_cast<std::uint16_t>(bits << 8 | 0xA5);
    EXPECT_EQ(addressHighNibble(address), expected[bits]) << "bits " << bits;
    // The simulated adapter decodes the pins on its own: the register must hold the same value.
    SimAdapter sim(clock);
    AdapterPort adapter(sim);
    setAddress(adapter, address);
    EXPECT_EQ(sim.adapterRegister(REG_ADDRESS_HIGH), expected[bits]) << "bits " << bits;
    EXPECT_EQ(sim.contractViolations(), 0);
  }
}

TEST(ChipLocation, SetAddressLoadsRegistersTwoThreeOneInOrder) {
  struct Case {
    std::uint16_t address;
    std::uint8_t low, high, addressHigh;
  };
  const Case cases[] = {
      {0, 0, 0, 1},    {1, 1, 0, 1},     {1023, 15, 15, 13}, {2047, 15, 15, 15},
      {2048, 0, 0, 0}, {0x234, 4, 3, 5}, {0x1234, 4, 3, 5},  // bits 12 to 15 never reach the adapter
  };
  FakeClock clock;
  for (const Case& c : cases) {
    RecordingPort port;
    AdapterPort adapter(port);
    setAddress(adapter, c.address);
    const std::vector<Cycle> table = {{2, true, static_cast<std::uint8_t>(c.low ^ 0x0B)},
                                      {3, true, static_cast<std::uint8_t>(c.high ^ 0x0B)},
                                      {1, true, static_cast<std::uint8_t>(c.addressHigh ^ 0x0B)}};
    EXPECT_EQ(port.accesses, expand(table)) << "address " << c.address;

    SimAdapter sim(clock);
    AdapterPort simAdapter(sim);
    setAddress(simAdapter, c.address);
    EXPECT_EQ(sim.adapterRegister(REG_LOW_NIBBLE), c.low) << "address " << c.address;
    EXPECT_EQ(sim.adapterRegister(REG_HIGH_NIBBLE), c.high) << "address " << c.address;
    EXPECT_EQ(sim.adapterRegister(REG_ADDRESS_HIGH), c.addressHigh) << "address " << c.address;
  }
}

TEST(ChipLocation, HighAddressBitsLeaveNoTrace) {
  RecordingPort withHighBits, without;
  AdapterPort a(withHighBits), b(without);
  setAddress(a, 0x1234);
  setAddress(b, 0x234);
  EXPECT_EQ(withHighBits.accesses, without.accesses);
  EXPECT_EQ(dataPhaseBytes(withHighBits.accesses), (std::vector<std::uint8_t>{0x0F, 0x08, 0x0E}));
  for (const PortAccess& access : withHighBits.accesses) {
    if (access.reg == CONTROL) {
      EXPECT_LE(access.value, 0x0F);
    }
  }
}

TEST(ChipLocation, WriteDataByteLowNibbleFirst) {
  RecordingPort port;
  AdapterPort adapter(port);
  writeDataByte(adapter, 0x3C);
  EXPECT_EQ(port.accesses, expand({{2, true, 12 ^ 0x0B}, {3, true, 3 ^ 0x0B}}));
}

TEST(ChipLocation, ReadDataByteKeepsTheSecondReading) {
  struct Case {
    const char* what;
    std::deque<std::uint8_t> statuses;  // registers 3, 2, 3, 2
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"settles from nothing to 0x3C", {STATUS_ALL_HIGH, STATUS_ALL_HIGH, STATUS_NIBBLE_3, STATUS_NIBBLE_12}, 0x3C},
      {"0x3C drops to nothing", {STATUS_NIBBLE_3, STATUS_NIBBLE_12, STATUS_ALL_HIGH, STATUS_ALL_HIGH}, 0x00},
      {"0xFF settles to 0x3C", {STATUS_ALL_LOW, STATUS_ALL_LOW, STATUS_NIBBLE_3, STATUS_NIBBLE_12}, 0x3C},
      {"only the low nibble changes", {STATUS_NIBBLE_3, STATUS_NIBBLE_12, STATUS_NIBBLE_3, STATUS_ALL_LOW}, 0x3F},
      {"only the high nibble changes", {STATUS_ALL_LOW, STATUS_NIBBLE_12, STATUS_NIBBLE_3, STATUS_NIBBLE_12}, 0x3C},
  };
  for (const Case& c : cases) {
    RecordingPort port;
    port.statusQueue = c.statuses;
    AdapterPort adapter(port);
    EXPECT_EQ(readDataByte(adapter), c.expected) << c.what;
    const std::vector<std::uint8_t> statuses(c.statuses.begin(), c.statuses.end());
    EXPECT_EQ(port.accesses, expand({{3, false, 0x04}, {2, false, 0x04}, {3, false, 0x04}, {2, false, 0x04}}, statuses))
        << c.what;
  }
}

TEST(ChipLocation, UndrivenAndGroundedStatusLines) {
  struct Case {
    std::uint8_t status;
    std::uint8_t expected;
  };
  // All four lines high (nothing driving them) reads 0x00; all low reads 0xFF.
  for (const Case c : {Case{STATUS_ALL_HIGH, 0x00}, Case{0x70, 0x00}, Case{STATUS_ALL_LOW, 0xFF}, Case{0x8F, 0xFF}}) {
    RecordingPort port;
    port.statusByte = c.status;
    AdapterPort adapter(port);
    EXPECT_EQ(readLocation(adapter, 0x5C3), c.expected) << "status " << int(c.status);
  }
}

// Against the simulated adapter, whose decoding starts from the pin levels.
class ChipLocationOnSim : public ::testing::Test {
 protected:
  WatchedClock clock;
  SimAdapter sim{clock};
  AdapterPort adapter{sim};
};

TEST_F(ChipLocationOnSim, ReadLeavesIdleModeAndTheAddressOnTheRegisters) {
  sim.chip().preset(0x5C3, 0x3C);
  EXPECT_EQ(readLocation(adapter, 0x5C3), 0x3C);
  EXPECT_EQ(sim.contractViolations(), 0);
  EXPECT_EQ(sim.adapterRegister(REG_MODE), MODE_IDLE);
  EXPECT_EQ(sim.adapterRegister(REG_ADDRESS_HIGH), 11);
  EXPECT_EQ(sim.adapterRegister(REG_LOW_NIBBLE), 3);
  EXPECT_EQ(sim.adapterRegister(REG_HIGH_NIBBLE), 12);
  EXPECT_EQ(sim.latchedAddress(), 0x5C3);
  EXPECT_EQ(sim.chip().location(0x5C3).reads, 1);
  EXPECT_TRUE(sim.chip().location(0x5C3).pulseLengthsNs.empty());
  EXPECT_EQ(clock.delays(), 0);  // a read never waits
}

TEST_F(ChipLocationOnSim, PulseLeavesWriteSetupAndTheDataOnTheRegisters) {
  pulseLocation(adapter, clock, MENU_CHIP, 0x5C3, 0x3C);
  EXPECT_EQ(sim.contractViolations(), 0);
  EXPECT_EQ(sim.adapterRegister(REG_MODE), MODE_WRITE_SETUP);
  EXPECT_EQ(sim.adapterRegister(REG_ADDRESS_HIGH), 11);
  EXPECT_EQ(sim.adapterRegister(REG_LOW_NIBBLE), 12);
  EXPECT_EQ(sim.adapterRegister(REG_HIGH_NIBBLE), 3);
  EXPECT_EQ(sim.chip().value(0x5C3), 0x3C);
  EXPECT_EQ(sim.chip().location(0x5C3).pulseLengthsNs, std::vector<std::uint64_t>{25'000'000});
  EXPECT_EQ(sim.chip().location(0x5C3).reads, 0);
}

TEST_F(ChipLocationOnSim, ReadsBackPresetBytesAndAliasesAboveTheChip) {
  sim.chip().preset(0x000, 0x11);
  sim.chip().preset(0x5C3, 0xA7);
  sim.chip().preset(0x7FF, 0xF0);
  struct Case {
    std::uint16_t address;
    std::uint8_t expected;
    std::uint16_t onAdapter;  // the twelve bits that reach it
  };
  const Case cases[] = {
      {0x000, 0x11, 0x000}, {0x5C3, 0xA7, 0x5C3}, {0x7FF, 0xF0, 0x7FF},  {0x001, 0x00, 0x001},  {0x800, 0x11, 0x800},
      {0xDC3, 0xA7, 0xDC3}, {0xFFF, 0xF0, 0xFFF}, {0x15C3, 0xA7, 0x5C3}, {0xF7FF, 0xF0, 0x7FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readLocation(adapter, c.address), c.expected) << "address " << c.address;
    EXPECT_EQ(sim.latchedAddress(), c.onAdapter) << "address " << c.address;
  }
  EXPECT_EQ(sim.contractViolations(), 0);
}

TEST_F(ChipLocationOnSim, ReadsAndPulsesFollowEachOtherInAnyOrder) {
  adapter.restAdapter();
  pulseLocation(adapter, clock, MENU_CHIP, 0x010, 0x55);
  EXPECT_EQ(readLocation(adapter, 0x010), 0x55);
  pulseLocation(adapter, clock, MENU_CHIP, 0x7FF, 0x81);
  pulseLocation(adapter, clock, MENU_CHIP, 0x123, 0x42);
  adapter.restAdapter();
  EXPECT_EQ(readLocation(adapter, 0x7FF), 0x81);
  EXPECT_EQ(readLocation(adapter, 0x010), 0x55);
  adapter.restAdapter();
  pulseLocation(adapter, clock, MENU_CHIP, 0x123, 0x18);
  EXPECT_EQ(readLocation(adapter, 0x123), 0x5A);  // a pulse only sets bits
  EXPECT_EQ(sim.chip().location(0x010).pulseLengthsNs.size(), 1u);
  EXPECT_EQ(sim.chip().location(0x7FF).pulseLengthsNs.size(), 1u);
  EXPECT_EQ(sim.chip().location(0x123).pulseLengthsNs.size(), 2u);
  EXPECT_EQ(sim.contractViolations(), 0);
}

}  // namespace
}  // namespace prog48
