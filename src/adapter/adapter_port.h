// AdapterPort: the programming adapter's four 4-bit registers, reached through
// the parallel port's data, status and control registers. Each operation is one
// fixed sequence of port accesses with no wait inside; nothing is kept in
// memory, the adapter's registers hold their values in the hardware.
//
// Control lines (register 0x37A, pin levels after the port's inversion):
//   bit 0 Strobe (pin 1, inverted)   bit 1 Auto Feed (pin 14, inverted)
//   bit 2 Initialize (pin 16)        bit 3 Select In (pin 17, inverted)
// Status lines (register 0x379): bit 4 Select (13), bit 5 Paper End (12),
//   bit 6 Acknowledge (10), bit 7 Busy (11, inverted); nibble in negative logic.
// Data line D0 (pin 2) frames every cycle: high in the address phase, low in the
// data phase; D2 (pin 4) is held high.
#pragma once

#include <cstdint>

#include "port/port_io.h"

namespace prog48 {

inline constexpr std::uint8_t DATA_LINES_IDLE = 0x05;                       // D0 high, D2 high
inline constexpr std::uint8_t DATA_LINES_ACTIVE = 0x04;                     // D0 low, D2 high
inline constexpr std::uint8_t WRITE_SELECT_BIT = 4;                         // Initialize high: a write cycle
inline constexpr std::uint8_t CONTROL_INVERT_MASK = PORT_CONTROL_INVERTED;  // cancels the port's inversions
inline constexpr std::uint8_t CONTROL_ALL_HIGH = 0x04;                      // all four control pins high
inline constexpr std::uint8_t STATUS_INVERT_MASK = 0x70;                    // 1 for every low status pin

inline constexpr std::uint8_t REG_MODE = 0;
inline constexpr std::uint8_t REG_ADDRESS_HIGH = 1;
inline constexpr std::uint8_t REG_LOW_NIBBLE = 2;
inline constexpr std::uint8_t REG_HIGH_NIBBLE = 3;

inline constexpr std::uint8_t MODE_IDLE = 0;
inline constexpr std::uint8_t MODE_REST = 4;  // safe to insert and remove the chip
inline constexpr std::uint8_t MODE_WRITE_SETUP = 8;
inline constexpr std::uint8_t MODE_WRITE_PULSE = 11;
inline constexpr std::uint8_t MODE_READ = 12;

class AdapterPort {
 public:
  explicit AdapterPort(PortIo& port) : port_(port) {}

  // Writes value (0 to 15) into adapter register reg (only its two low bits
  // count): 5 port writes.
  void writeNibble(std::uint8_t reg, std::uint8_t value);
  // Reads the nibble the adapter presents for register reg; the nibble is in
  // bits 4 to 7, bits 0 to 3 are zero. 5 port writes and 1 port read.
  std::uint8_t readNibble(std::uint8_t reg);
  // readNibble's accesses with its status read queued (PortIo::readLater):
  // the nibble is nibbleOf(*status) once the port has settled.
  void queueReadNibble(std::uint8_t reg, std::uint8_t* status);
  static std::uint8_t nibbleOf(std::uint8_t status) {
    return static_cast<std::uint8_t>((status & 0xF0) ^ STATUS_INVERT_MASK);
  }
  // The port's batching seam, passed on.
  void settle() { port_.settle(); }
  PortIo& port() { return port_; }
  // The rest state, in which the chip is inserted and removed.
  void restAdapter();

 private:
  PortIo& port_;
};

}  // namespace prog48
