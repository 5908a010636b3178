// Erase progress: how far a range is from erased. Ultraviolet light clears an
// EPROM cell's charge bit by bit, each cell at its own pace, so a chip taken
// out short of its erase time reads with a few stray bits, scattered one to a
// location, where a programmed chip holds whole bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prog48 {

struct EraseProgress {
  std::uint64_t bits = 0;     // programmed (1) bits over the range
  bool nearlyErased = false;  // few bits left, most of them alone in their location
};

// Nearly erased: at most one bit left for every eight locations (rounded up),
// and at least half the programmed locations hold a single bit.
EraseProgress eraseProgressOf(const std::vector<std::uint8_t>& values);

// "12 bits in all", and ": a few stray bits: erase longer" when nearly erased.
std::string eraseProgressText(const EraseProgress& progress);

}  // namespace prog48
