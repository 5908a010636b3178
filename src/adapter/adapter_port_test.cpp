// Nibble cycles, access for access, against the port's wiring.
#include "adapter/adapter_port.h"

#include <gtest/gtest.h>

#include "testing/recording_port.h"

namespace prog48 {
namespace {

using namespace recorded;

TEST(AdapterPort, WriteNibbleWorkedExample) {
  RecordingPort port;
  AdapterPort adapter(port);
  adapter.writeNibble(REG_LOW_NIBBLE, 10);
  const std::vector<PortAccess> expected = {W(DATA, 0x05), W(CONTROL, 0x0D), W(DATA, 0x04), W(CONTROL, 0x01),
                                            W(DATA, 0x05)};
  EXPECT_EQ(port.accesses, expected);
}

TEST(AdapterPort, ReadNibbleWorkedExample) {
  RecordingPort port;
  port.statusByte = 0xD7;
  AdapterPort adapter(port);
  EXPECT_EQ(adapter.readNibble(REG_HIGH_NIBBLE), 0xA0);
  const std::vector<PortAccess> expected = {W(DATA, 0x05),    W(CONTROL, 0x08), W(DATA, 0x04),
                                            W(CONTROL, 0x04), R(STATUS, 0xD7),  W(DATA, 0x05)};
  EXPECT_EQ(port.accesses, expected);
}

TEST(AdapterPort, AddressPhaseBytesForEveryRegisterAndDirection) {
  // Register numbers 4..7 act on 0..3: only the two low bits count.
  const std::uint8_t writeBytes[] = {0x0F, 0x0E, 0x0D, 0x0C};
  const std::uint8_t readBytes[] = {0x0B, 0x0A, 0x09, 0x08};
  for (std::uint8_t reg = 0; reg < 8; ++reg) {
    RecordingPort port;
    AdapterPort adapter(port);
    adapter.writeNibble(reg, 0);
    adapter.readNibble(reg);
    EXPECT_EQ(port.accesses[1], W(CONTROL, writeBytes[reg & 3])) << "write, register " << int(reg);
    EXPECT_EQ(port.accesses[6], W(CONTROL, readBytes[reg & 3])) << "read, register " << int(reg);
  }
}

// The levels of pins 1, 14, 16 and 17 (bits 0 to 3) for a control register
// byte, as the PC's printer port drives them: Strobe, Auto Feed and Select In
// are the inverse of their bits, Initialize follows its own.
std::uint8_t controlPinLevels(std::uint8_t control) {
  const int strobe = (control & 0x01) ? 0 : 1;
  const int autoFeed = (control & 0x02) ? 0 : 1;
  const int initialize = (control & 0x04) ? 1 : 0;
  const int selectIn = (control & 0x08) ? 0 : 1;
  return static_cast<std::uint8_t>(strobe | autoFeed << 1 | initialize << 2 | selectIn << 3);
}

// In the data phase the value stands on the four control pins, bit for bit,
// and no control byte ever touches the port's upper bits (bit 5 turns the
// data lines into inputs).
TEST(AdapterPort, DataPhasePutsTheValueOnTheControlPins) {
  for (std::uint8_t value = 0; value < 16; ++value) {
    RecordingPort port;
    AdapterPort adapter(port);
    adapter.writeNibble(REG_MODE, value);
    ASSERT_EQ(port.accesses[2], W(DATA, 0x04)) << "D0 low before the data phase";
    ASSERT_EQ(port.accesses[3].reg, CONTROL);
    EXPECT_EQ(controlPinLevels(port.accesses[3].value), value) << "value " << int(value);
    for (const auto& a : port.accesses) {
      if (a.reg == CONTROL) {
        EXPECT_LE(a.value, 0x0F);
      }
    }
  }
}

TEST(AdapterPort, StatusByteDecoding) {
  struct Case {
    std::uint8_t status;
    std::uint8_t nibble;
  };
  const Case cases[] = {{0xD7, 0xA0}, {0xD0, 0xA0}, {0xDF, 0xA0}, {0x70, 0x00}, {0x7F, 0x00},
                        {0x80, 0xF0}, {0x00, 0x70}, {0xF0, 0x80}, {0x60, 0x10}};
  for (const Case& c : cases) {
    RecordingPort port;
    port.statusByte = c.status;
    AdapterPort adapter(port);
    EXPECT_EQ(adapter.readNibble(3), c.nibble) << "status " << std::hex << int(c.status);
  }
}

TEST(AdapterPort, RestAdapterMakesExactlyTheTwentyTwoAccesses) {
  RecordingPort port;
  port.statusQueue = {0x12, 0xE9};  // ignored
  AdapterPort adapter(port);
  adapter.restAdapter();
  const std::vector<PortAccess> expected = {
      W(DATA, 5), W(CONTROL, 0x0F), W(DATA, 4), W(CONTROL, 0x0F), W(DATA, 5),                   //
      W(DATA, 5), W(CONTROL, 0x0E), W(DATA, 4), W(CONTROL, 0x0B), W(DATA, 5),                   //
      W(DATA, 5), W(CONTROL, 0x09), W(DATA, 4), W(CONTROL, 0x04), R(STATUS, 0x12), W(DATA, 5),  //
      W(DATA, 5), W(CONTROL, 0x08), W(DATA, 4), W(CONTROL, 0x04), R(STATUS, 0xE9), W(DATA, 5)};
  EXPECT_EQ(port.accesses, expected);
}

TEST(AdapterPort, BackToBackCyclesKeepBothIdleWrites) {
  RecordingPort port;
  AdapterPort adapter(port);
  adapter.writeNibble(0, 1);
  adapter.writeNibble(1, 2);
  ASSERT_EQ(port.accesses.size(), 10u);
  EXPECT_EQ(port.accesses[4], W(DATA, 0x05));
  EXPECT_EQ(port.accesses[5], W(DATA, 0x05));
}

}  // namespace
}  // namespace prog48
