// Chip location access: one location of the chip in the socket, read or given
// one programming pulse, built from the adapter's nibble cycles. Each of
// readLocation and pulseLocation sets every adapter register it relies on, so
// they may follow each other or restAdapter in any order. Nothing is reported:
// a read always yields a byte, a pulse is not verified.
//
// Address bits on the adapter registers (a0 is address bit 0):
//   REG_LOW_NIBBLE   a3 a2 a1 a0
//   REG_HIGH_NIBBLE  a7 a6 a5 a4
//   REG_ADDRESS_HIGH a8 a9 a10 (not a11)   -- reversed, bit 0 inverted
// Bits 12 to 15 of an address never reach the adapter.
#pragma once

#include <cstdint>

#include "adapter/adapter_port.h"
#include "adapter/chips.h"
#include "system/clock.h"

namespace prog48 {

// The REG_ADDRESS_HIGH value for an address: bits 8 to 11 reversed, XOR 1.
std::uint8_t addressHighNibble(std::uint16_t address);

// Bits 0 to 3 on REG_LOW_NIBBLE, bits 4 to 7 on REG_HIGH_NIBBLE.
void writeDataByte(AdapterPort& adapter, std::uint8_t value);
// The byte the chip puts out, read twice (registers 3, 2, 3, 2); the second reading counts.
std::uint8_t readDataByte(AdapterPort& adapter);
// Loads registers 2, 3 and 1 with the address, in that order.
void setAddress(AdapterPort& adapter, std::uint16_t address);
// The steps both location operations begin with: REG_ADDRESS_HIGH to 1, MODE_IDLE,
// then the address; the chip latches it when the next mode leaves MODE_IDLE.
void selectLocation(AdapterPort& adapter, std::uint16_t address);

// The byte stored at address: 7 write cycles and 4 read cycles, no wait.
std::uint8_t readLocation(AdapterPort& adapter, std::uint16_t address);

// readLocation's accesses with its four status reads queued on the port's
// batching seam (PortIo::readLater): byte() once the port has settled.
struct QueuedRead {
  std::uint8_t status[4] = {};  // registers 3, 2, 3, 2 in the order read
  std::uint8_t byte() const;    // the second reading's, as readDataByte gives it
};
void queueReadLocation(AdapterPort& adapter, std::uint16_t address, QueuedRead& into);
// One programming pulse of the chip's length of value into address, timed by
// the clock's delayMs: 10 write cycles with the pause between the ninth and tenth.
void pulseLocation(AdapterPort& adapter, Clock& clock, const Chip& chip, std::uint16_t address, std::uint8_t value);

}  // namespace prog48
