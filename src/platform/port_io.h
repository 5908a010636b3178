// PortIo: byte writes and reads at the PC's I/O addresses, the seam between the
// adapter protocol and whatever reaches the parallel port (real hardware or the simulator).
#pragma once

#include <cstdint>

namespace prog48 {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // One byte to one I/O address; no wait before or after.
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
  // One byte from one I/O address; no wait before or after.
  virtual std::uint8_t read(std::uint16_t address) = 0;
};

}  // namespace prog48
