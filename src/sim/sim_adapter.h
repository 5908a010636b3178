// SimAdapter: the programming adapter with a chip in its socket, behind a
// simulated parallel port. It keeps the port's three registers, turns them into
// pin levels with the port's own inversions, and decodes the nibble cycles from
// those levels alone, as the adapter's circuit would:
//
//   D0 (pin 2) high: control pins carry the register number (Strobe = bit 0,
//     Auto Feed = bit 1) and direction (Initialize high = write, Select In low).
//   D0 falls: number and direction are taken from the pins as they are.
//   D0 low: data phase. A write cycle's value is on the control pins (Strobe,
//     Auto Feed, Initialize, Select In = bits 0..3) and is latched into the
//     register when D0 rises. In a read cycle the adapter drives the status pins
//     (Select, Paper End, Acknowledge, Busy = nibble bits 0..3) low for 1 bits
//     once the control lines are all high.
// Only pin levels count: a write that repeats a register's value changes no
// pin, so dropping it changes nothing. Control bits 4, 6 and 7 reach no pin.
//
// The chip latches its address from registers 2, 3 and 1 when REG_MODE leaves
// MODE_IDLE for a mode with bit 3 set; MODE_READ puts the latched location's
// byte out; MODE_WRITE_PULSE programs the byte on registers 2 and 3 for as long
// as it is held, timed by the clock. Accesses that break the wiring contract are
// counted, not corrected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "port/connector_pins.h"
#include "port/port_io.h"
#include "sim/sim_chip.h"
#include "system/clock.h"

namespace prog48 {

class SimAdapter : public PortIo {
 public:
  // chip: the row of the chip in the socket.
  explicit SimAdapter(Clock& clock, const Chip& chip = SIMULATED_CHIP);

  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override;

  // An adapter register as the adapter latched it (0 to 3).
  std::uint8_t adapterRegister(int reg) const { return registers_[reg & 3]; }
  SimChip& chip() { return chip_; }
  // Another part put in the socket, erased (a test's, as a person changes chips).
  void seat(const Chip& chip) { chip_ = SimChip(chip); }
  std::uint16_t latchedAddress() const { return latchedAddress_; }

  // Accesses that broke the wiring contract, each with a short description.
  int contractViolations() const { return static_cast<int>(violations_.size()); }
  const std::vector<std::string>& violations() const { return violations_; }

  std::uint64_t portAccesses() const { return accesses_; }

  // Pin levels (true = high) as the adapter sees them, for waveform tools.
  bool dataPin(int bit) const { return (data_ >> bit) & 1; }
  std::uint8_t controlPinLevels() const;  // bit 0 Strobe, 1 Auto Feed, 2 Initialize, 3 Select In
  std::uint8_t statusPinLevels() const;   // bit 0 Select, 1 Paper End, 2 Acknowledge, 3 Busy
  // The level (0 or 1) of one of the connector's pins now.
  int pinLevel(const ConnectorPin& p) const;

 private:
  enum class Phase { Between, Data };

  void violation(std::string what);
  void onControlWrite();
  void onD0Fall();
  void onD0Rise();
  void latchRegister(int reg, std::uint8_t value);
  void setMode(std::uint8_t mode);
  int chipOutput() const;  // the byte the chip drives, or -1 when it drives nothing

  Clock& clock_;
  SimChip chip_;
  std::uint8_t data_ = 0x05;     // port data register: D0 and D2 high, as between cycles
  std::uint8_t control_ = 0x04;  // port control register: all control pins high
  std::array<std::uint8_t, 4> registers_{};
  Phase phase_ = Phase::Between;
  int cycleRegister_ = 0;
  bool cycleWrite_ = false;
  std::uint16_t latchedAddress_ = 0;
  std::uint64_t pulseStartNs_ = 0;
  std::uint64_t accesses_ = 0;
  std::vector<std::string> violations_;
};

}  // namespace prog48
