// SimChip: EPROM cells that take bits after enough long-enough pulses.
#include "sim/sim_chip.h"

namespace prog48 {

void SimChip::countRead(std::uint16_t address) {
  Location& cell = cells_[locationOf(address)];
  ++cell.reads;
  if (cell.flakyMask != 0) {
    cell.presented = static_cast<std::uint8_t>((cell.value & ~cell.flakyMask) | (random_() & cell.flakyMask));
  }
}

void SimChip::pulse(std::uint16_t address, std::uint8_t data, std::uint64_t lengthNs) {
  Location& cell = cells_[locationOf(address)];
  // One allocation covers a location's usual 4 pulses: this runs right after a
  // pulse, when a cold allocator would delay the next one.
  if (cell.pulseLengthsNs.empty()) cell.pulseLengthsNs.reserve(PULSES_RESERVED);
  cell.pulseLengthsNs.push_back(lengthNs);
  // A mask ROM's program was made with the chip: no pulse changes it.
  if (lengthNs < chip_->shortestPulseNs() || chip_->kind != ChipKind::Eprom) return;
  ++cell.goodPulses;
  if (cell.pulsesNeeded == NEVER || cell.goodPulses < cell.pulsesNeeded) return;
  const std::uint8_t before = cell.value;
  cell.value |= data;
  if (cell.value != before && watcher_) watcher_(locationOf(address), cell.value);
}

}  // namespace prog48
