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

  // The batching seam. A backend far from its pins (a serial bridge) gathers
  // accesses and makes many per round trip. Accesses are counted from the
  // opening: accessesAsked() those asked for, accessesMade() those the port has
  // carried out (both 0 for a port that makes each at once). A read whose value
  // is needed only later is queued with readLater, its value in *into once the
  // port has settled through it. Accesses are made in the order asked.
  virtual void readLater(PortRegister reg, std::uint8_t* into) { *into = read(reg); }
  virtual std::uint64_t accessesAsked() const { return 0; }
  virtual std::uint64_t accessesMade() const { return 0; }
  // Returns once the first `asked` accesses are made and their reads' values
  // are in place; the accesses asked after them are on their way, not awaited.
  virtual void settleThrough(std::uint64_t) {}
  // Every access asked for made.
  void settle() { settleThrough(accessesAsked()); }
};

}  // namespace prog48
