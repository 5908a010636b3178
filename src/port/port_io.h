// PortIo: byte writes and reads of the parallel port's three registers, the
// seam between the adapter protocol and whatever reaches the port (a kernel
// driver, the processor's port instructions, the simulator).
#pragma once

#include <cstdint>

namespace prog48 {

// The port's registers, as the kernel's parport drivers name them (struct
// parport_operations); where they sit (I/O addresses, a driver's requests) is
// each backend's business.
enum class PortRegister : std::uint8_t { Data, Status, Control };

// "data", "status", "control": for messages.
constexpr const char* registerName(PortRegister r) {
  return r == PortRegister::Data ? "data" : r == PortRegister::Status ? "status" : "control";
}

// Register bits the port's hardware inverts on the way to or from the pins:
// Strobe, Auto Feed and Select In (control bits 0, 1, 3), Busy (status bit 7).
inline constexpr std::uint8_t PORT_CONTROL_INVERTED = 0x0B;
inline constexpr std::uint8_t PORT_STATUS_INVERTED = 0x80;
// Control bit 5 turns the data lines into inputs on ports that can.
inline constexpr std::uint8_t PORT_CONTROL_DATA_INPUT = 0x20;

class PortIo {
 public:
  virtual ~PortIo() = default;
  // One byte to one register; no wait before or after.
  virtual void write(PortRegister reg, std::uint8_t value) = 0;
  // One byte from one register; no wait before or after.
  virtual std::uint8_t read(PortRegister reg) = 0;
};

}  // namespace prog48
