// PortIo: byte writes and reads at the PC's I/O addresses, the seam between the
// adapter protocol and whatever reaches the parallel port (real hardware or the simulator).
#pragma once

#include <cstdint>

namespace prog48 {

// The PC parallel port's three registers at their standard I/O addresses.
inline constexpr std::uint16_t DATA_PORT = 0x378;
inline constexpr std::uint16_t STATUS_PORT = 0x379;
inline constexpr std::uint16_t CONTROL_PORT = 0x37A;
// Register bits the port's hardware inverts on the way to or from the pins:
// Strobe, Auto Feed and Select In (control bits 0, 1, 3), Busy (status bit 7).
inline constexpr std::uint8_t PORT_CONTROL_INVERTED = 0x0B;
inline constexpr std::uint8_t PORT_STATUS_INVERTED = 0x80;
// Control bit 5 turns the data lines into inputs on ports that can.
inline constexpr std::uint8_t PORT_CONTROL_DATA_INPUT = 0x20;

class PortIo {
 public:
  virtual ~PortIo() = default;
  // One byte to one I/O address; no wait before or after.
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
  // One byte from one I/O address; no wait before or after.
  virtual std::uint8_t read(std::uint16_t address) = 0;
};

}  // namespace prog48
