// PortIo: byte writes and reads at the PC's I/O addresses, the seam between the
// adapter protocol and whatever reaches the parallel port (real hardware or the simulator).
#pragma once

#include <cstdint>

namespace prog48 {

// The PC parallel port's three registers at their standard I/O addresses.
inline constexpr std::uint16_t DATA_PORT = 0x378;
inline constexpr std::uint16_t STATUS_PORT = 0x379;
inline constexpr std::uint16_t CONTROL_PORT = 0x37A;

class PortIo {
 public:
  virtual ~PortIo() = default;
  // One byte to one I/O address; no wait before or after.
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
  // One byte from one I/O address; no wait before or after.
  virtual std::uint8_t read(std::uint16_t address) = 0;
};

}  // namespace prog48
