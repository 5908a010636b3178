// SimChip: the part in the simulated socket, one row of the chips' table (the
// 8749 unless told another): as many locations as the row, decoding as many
// address bits (an 8748 sees a0-a9 only, so its locations repeat every 1,024
// addresses). EPROM erases to 0x00 (these chips erase to zeros); a
// programming pulse only sets bits (0 to 1), and only once the location has
// had as many pulses as it needs of at least the row's shortest. A mask-ROM
// part takes no pulse. Counts pulses, their lengths and reads per location so
// tests can check the pulse scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "adapter/chips.h"

namespace prog48 {

class SimChip {
 public:
  static constexpr int NEVER = 0;                    // pulsesNeeded value of a location whose bits never take
  static constexpr std::size_t PULSES_RESERVED = 8;  // pulse lengths a location's record holds before it grows

  struct Location {
    std::uint8_t value = 0;
    int pulsesNeeded = 1;
    int goodPulses = 0;  // pulses of at least the row's shortest so far
    int reads = 0;
    std::vector<std::uint64_t> pulseLengthsNs;
    std::uint8_t flakyMask = 0;
    std::uint8_t presented = 0;
  };

  explicit SimChip(const Chip& chip = SIMULATED_CHIP) : chip_(&chip), cells_(chip.locations) {}

  const Chip& row() const { return *chip_; }
  std::size_t size() const { return cells_.size(); }
  // The address bits below the chip's size select the location (bits 0 to 10
  // on an 8749); higher bits alias.
  std::size_t locationOf(std::uint16_t address) const { return address & (cells_.size() - 1); }

  std::uint8_t value(std::uint16_t address) const { return cells_[locationOf(address)].value; }
  void preset(std::uint16_t address, std::uint8_t value) { cells_[locationOf(address)].value = value; }
  // How many pulses the location needs before its bits take; NEVER for a location that never takes.
  void setPulsesNeeded(std::uint16_t address, int pulses) { cells_[locationOf(address)].pulsesNeeded = pulses; }
  // Bits of the location that read back at random (a cell losing its charge,
  // a poor contact), drawn for each read from a generator seeded with seed.
  void setFlaky(std::uint16_t address, std::uint8_t mask) { cells_[locationOf(address)].flakyMask = mask; }
  void seed(std::uint64_t seed) { random_.seed(seed); }
  // What the location presents to the read in progress: its value, its flaky bits drawn anew at each read.
  std::uint8_t presented(std::uint16_t address) const {
    if (!locked_.empty()) return locked_[locationOf(address)];
    const Location& cell = cells_[locationOf(address)];
    return cell.flakyMask == 0 ? cell.value : cell.presented;
  }
  const Location& location(std::uint16_t address) const { return cells_[locationOf(address)]; }
  // A set security bit: the verify mode gives these bytes, one a location, in
  // place of what the locations hold.
  void lock(std::vector<std::uint8_t> shown) { locked_ = std::move(shown); }

  // Told of every location whose value a pulse changed, right when it changes.
  using ChangeWatcher = std::function<void(std::size_t location, std::uint8_t value)>;
  void onChange(ChangeWatcher watcher) { watcher_ = std::move(watcher); }

  // Called by the adapter model.
  void pulse(std::uint16_t address, std::uint8_t data, std::uint64_t lengthNs);
  void countRead(std::uint16_t address);

 private:
  const Chip* chip_;
  std::vector<Location> cells_;
  ChangeWatcher watcher_;
  std::mt19937_64 random_{48};
  std::vector<std::uint8_t> locked_;  // empty: not locked
};

}  // namespace prog48
