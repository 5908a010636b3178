// SimAdapter: it decodes the nibble cycles from pin levels, so cycles built
// with a wrong mask land wrong, and accesses that break the wiring contract are
// counted.
#include "sim/sim_adapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "adapter/adapter_port.h"
#include "adapter/chip_location.h"
#include "testing/fake_clock.h"

namespace prog48 {
namespace {

class SimAdapterTest : public ::testing::Test {
 protected:
  // A write cycle written out by hand, with its two control bytes as given.
  void handWriteCycle(std::uint8_t addressByte, std::uint8_t dataByte) {
    sim.write(PortRegister::Data, 0x05);
    sim.write(PortRegister::Control, addressByte);
    sim.write(PortRegister::Data, 0x04);
    sim.write(PortRegister::Control, dataByte);
    sim.write(PortRegister::Data, 0x05);
  }
  // A read cycle written out by hand; gives the raw status byte.
  std::uint8_t handReadCycle(std::uint8_t addressByte) {
    sim.write(PortRegister::Data, 0x05);
    sim.write(PortRegister::Control, addressByte);
    sim.write(PortRegister::Data, 0x04);
    sim.write(PortRegister::Control, 0x04);
    const std::uint8_t status = sim.read(PortRegister::Status);
    sim.write(PortRegister::Data, 0x05);
    return status;
  }
  // Puts address into read mode the way readLocation does, up to MODE_READ.
  void selectForReading(std::uint16_t address) {
    selectLocation(adapter, address);
    adapter.writeNibble(REG_MODE, MODE_READ);
  }

  FakeClock clock;
  SimAdapter sim{clock};
  AdapterPort adapter{sim};
};

TEST_F(SimAdapterTest, WriteCyclesLandInTheNamedRegister) {
  for (std::uint8_t reg = 0; reg < 4; ++reg) {
    for (std::uint8_t value = 0; value < 16; ++value) {
      adapter.writeNibble(reg, value);
      EXPECT_EQ(sim.adapterRegister(reg), value) << "register " << int(reg);
    }
  }
  // Register numbers above 3 reach the register of their two low bits.
  adapter.writeNibble(6, 9);
  EXPECT_EQ(sim.adapterRegister(2), 9);
  EXPECT_EQ(sim.contractViolations(), 0);
}

TEST_F(SimAdapterTest, ReadCyclesGiveTheChipsByteNibbleByNibble) {
  for (int value = 0; value < 256; ++value) {
    sim.chip().preset(0x2A5, static_cast<std::uint8_t>(value));
    selectForReading(0x2A5);
    EXPECT_EQ(adapter.readNibble(REG_HIGH_NIBBLE), value & 0xF0) << "value " << value;
    EXPECT_EQ(adapter.readNibble(REG_LOW_NIBBLE), (value << 4) & 0xF0) << "value " << value;
    adapter.writeNibble(REG_MODE, MODE_IDLE);
  }
  EXPECT_EQ(sim.contractViolations(), 0);
}

TEST_F(SimAdapterTest, StatusByteIsThePortsViewOfThePins) {
  // Negative logic on the pins: a 1 bit is a low pin. Select, Paper End and
  // Acknowledge read as their levels, Busy inverted; bits 0 to 3 read high.
  for (int nibble = 0; nibble < 16; ++nibble) {
    const bool selectHigh = !(nibble & 1), paperEndHigh = !(nibble & 2), ackHigh = !(nibble & 4);
    const bool busyHigh = !(nibble & 8);
    const int expected = (selectHigh << 4) | (paperEndHigh << 5) | (ackHigh << 6) | (!busyHigh << 7) | 0x0F;
    sim.chip().preset(0x001, static_cast<std::uint8_t>(nibble << 4));
    selectForReading(0x001);
    EXPECT_EQ(handReadCycle(0x08), expected) << "nibble " << nibble;  // register 3
    adapter.writeNibble(REG_MODE, MODE_IDLE);
  }
  EXPECT_EQ(sim.contractViolations(), 0);
}

TEST_F(SimAdapterTest, NothingDrivesTheStatusLinesOutsideReadMode) {
  sim.chip().preset(0x001, 0xA5);
  setAddress(adapter, 0x001);
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
  EXPECT_EQ(adapter.readNibble(REG_HIGH_NIBBLE), 0x00);
  EXPECT_EQ(adapter.readNibble(REG_LOW_NIBBLE), 0x00);
}

TEST_F(SimAdapterTest, ControlBytesWithoutTheMaskLandWrong) {
  struct Case {
    const char* what;
    std::uint8_t addressByte, dataByte;
    int reg;
    std::uint8_t meant;  // the value meant for the register
    std::uint8_t lands;  // what the pins put there
  };
  const Case cases[] = {
      {"value 10 to register 2, data byte not masked", 0x0D, 10, 2, 10, 1},
      {"value 0 to register 3, data byte not masked", 0x0C, 0, 3, 0, 11},
      {"value 5 to register 1, data byte masked with 0x0F", 0x0E, 5 ^ 0x0F, 1, 5, 1},
  };
  for (const Case& c : cases) {
    SimAdapter fresh(clock);
    fresh.write(PortRegister::Data, 0x05);
    fresh.write(PortRegister::Control, c.addressByte);
    fresh.write(PortRegister::Data, 0x04);
    fresh.write(PortRegister::Control, c.dataByte);
    fresh.write(PortRegister::Data, 0x05);
    EXPECT_NE(fresh.adapterRegister(c.reg), c.meant) << c.what;
    EXPECT_EQ(fresh.adapterRegister(c.reg), c.lands) << c.what;
  }

  // The masked cycle puts 10 into register 2; the unmasked address byte 2 + 4 = 6
  // instead picks register 1 with Select In high.
  handWriteCycle(0x0D, 10 ^ 0x0B);
  EXPECT_EQ(sim.adapterRegister(2), 10);
  EXPECT_EQ(sim.contractViolations(), 0);
  handWriteCycle(6, 7 ^ 0x0B);
  EXPECT_EQ(sim.adapterRegister(2), 10);
  EXPECT_EQ(sim.adapterRegister(1), 7);
  EXPECT_GT(sim.contractViolations(), 0);
}

TEST_F(SimAdapterTest, UnmaskedModeWriteReadsNothing) {
  sim.chip().preset(0x5C3, 0x3C);
  selectForReading(0x5C3);
  EXPECT_EQ(readDataByte(adapter), 0x3C);

  // The same steps with MODE_READ written unmasked: the adapter gets mode 7 and the chip stays silent.
  adapter.writeNibble(REG_MODE, MODE_IDLE);
  adapter.writeNibble(REG_ADDRESS_HIGH, 1);
  setAddress(adapter, 0x5C3);
  handWriteCycle(0x0F, MODE_READ);
  EXPECT_EQ(sim.adapterRegister(REG_MODE), MODE_READ ^ 0x0B);
  EXPECT_EQ(readDataByte(adapter), 0x00);
}

TEST_F(SimAdapterTest, WrongStatusMaskReadsAWrongByte) {
  sim.chip().preset(0x5C3, 0x3C);
  selectForReading(0x5C3);
  const std::uint8_t high = handReadCycle(0x08);
  const std::uint8_t low = handReadCycle(0x09);
  auto decode = [&](std::uint8_t mask) {
    return static_cast<std::uint8_t>((((high & 0xF0) ^ mask) & 0xF0) | ((((low & 0xF0) ^ mask) >> 4) & 0x0F));
  };
  EXPECT_EQ(decode(0x70), 0x3C);
  // Busy taken as not inverted, or no mask at all: the simulator gives no pre-decoded value.
  EXPECT_NE(decode(0xF0), 0x3C);
  EXPECT_NE(decode(0x00), 0x3C);
}

TEST_F(SimAdapterTest, AdapterPortCyclesBreakNoContract) {
  adapter.restAdapter();
  for (std::uint8_t reg = 0; reg < 4; ++reg) {
    adapter.writeNibble(reg, 15);
    adapter.readNibble(reg);
  }
  readLocation(adapter, 0xFFFF);
  EXPECT_EQ(sim.contractViolations(), 0);
  EXPECT_EQ(sim.portAccesses(), 22u + 4 * 11 + 59);
}

TEST(SimAdapterContract, BrokenAccessesAreCounted) {
  struct Step {
    enum Kind { Write, Read } kind;
    PortRegister reg;
    std::uint8_t value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  using S = Step;
  constexpr PortRegister D = PortRegister::Data, St = PortRegister::Status, C = PortRegister::Control;
  const Case cases[] = {
      {"data-phase control byte turning the data lines to inputs",
       {{S::Write, D, 5}, {S::Write, C, 0x0D}, {S::Write, D, 4}, {S::Write, C, 0x2B}, {S::Write, D, 5}}},
      {"address-phase control byte turning the data lines to inputs",
       {{S::Write, D, 5}, {S::Write, C, 0x2D}, {S::Write, D, 4}, {S::Write, C, 0x0B}, {S::Write, D, 5}}},
      {"D0 falls with Select In high", {{S::Write, C, 0x00}, {S::Write, D, 4}, {S::Write, D, 5}}},
      {"status read between cycles", {{S::Read, St, 0}}},
      {"status read in a write cycle's data phase",
       {{S::Write, D, 5},
        {S::Write, C, 0x0D},
        {S::Write, D, 4},
        {S::Write, C, 0x0B},
        {S::Read, St, 0},
        {S::Write, D, 5}}},
      {"status read before the read cycle's data-phase byte",
       {{S::Write, D, 5},
        {S::Write, C, 0x09},
        {S::Write, D, 4},
        {S::Read, St, 0},
        {S::Write, C, 0x04},
        {S::Write, D, 5}}},
      {"read cycle's data phase not all high",
       {{S::Write, D, 5},
        {S::Write, C, 0x09},
        {S::Write, D, 4},
        {S::Write, C, 0x0B},
        {S::Read, St, 0},
        {S::Write, D, 5}}},
      {"data byte other than 0x05 and 0x04", {{S::Write, D, 0x07}}},
      {"write to the status register", {{S::Write, St, 0}}},
      {"read of the data register", {{S::Read, D, 0}}},
      {"read of the control register", {{S::Read, C, 0}}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    SimAdapter sim(clock);
    for (const Step& s : c.steps) {
      if (s.kind == S::Write) {
        sim.write(s.reg, s.value);
      } else {
        sim.read(s.reg);
      }
    }
    EXPECT_GT(sim.contractViolations(), 0) << c.what;
    EXPECT_EQ(sim.violations().size(), static_cast<std::size_t>(sim.contractViolations())) << c.what;
  }
}

// A port that drops every write repeating the last value written to its
// register, as a virtual machine's parallel port does.
class DroppingRepeats : public PortIo {
 public:
  explicit DroppingRepeats(PortIo& inner) : inner_(inner) {}
  void write(PortRegister reg, std::uint8_t value) override {
    int& last = last_[static_cast<int>(reg)];
    if (last == value) return;
    last = value;
    inner_.write(reg, value);
  }
  std::uint8_t read(PortRegister reg) override { return inner_.read(reg); }

 private:
  PortIo& inner_;
  int last_[3] = {0x05, -1, 0x04};  // data and control as the simulator starts
};

// Levels alone decode the cycles: with the repeated writes dropped (a data
// phase whose value equals its address phase's pins, an address phase equal
// to the last data phase) every location reads and programs the same.
TEST(SimAdapterContract, CyclesDecodeFromLevelsWhenRepeatedWritesAreDropped) {
  FakeClock clock;
  SimAdapter sim(clock);
  DroppingRepeats port(sim);
  AdapterPort adapter(port);
  adapter.restAdapter();
  for (std::uint16_t a = 0; a < 0x100; ++a) sim.chip().preset(a, static_cast<std::uint8_t>(a * 7 + 3));
  for (std::uint16_t a = 0; a < 0x100; ++a) {
    ASSERT_EQ(readLocation(adapter, a), static_cast<std::uint8_t>(a * 7 + 3)) << a;
  }
  for (std::uint16_t a = 0x400; a < 0x410; ++a)
    pulseLocation(adapter, clock, MENU_CHIP, a, static_cast<std::uint8_t>(a));
  for (std::uint16_t a = 0x400; a < 0x410; ++a) EXPECT_EQ(sim.chip().value(a), static_cast<std::uint8_t>(a)) << a;
  EXPECT_EQ(sim.contractViolations(), 0) << sim.violations().front();
}

TEST(SimAdapterChip, PulseLengthIsTheTimeTheModeIsHeld) {
  FakeClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  selectLocation(adapter, 0x040);
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
  writeDataByte(adapter, 0x81);
  adapter.writeNibble(REG_MODE, MODE_WRITE_PULSE);
  clock.advanceNs(10'000'000);  // too short to count
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
  EXPECT_EQ(sim.chip().value(0x040), 0x00);
  adapter.writeNibble(REG_MODE, MODE_WRITE_PULSE);
  clock.advanceNs(25'000'000);
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
  EXPECT_EQ(sim.chip().value(0x040), 0x81);
  EXPECT_EQ(sim.chip().location(0x040).pulseLengthsNs, (std::vector<std::uint64_t>{10'000'000, 25'000'000}));
  EXPECT_EQ(sim.contractViolations(), 0);
}

}  // namespace
}  // namespace prog48
