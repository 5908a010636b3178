// Dump notes: what a bad read looks like in the bytes themselves, told the way
// romcmp tells it: a dump that repeats itself (a smaller part read as a larger
// one, or an address line that does not reach the chip), a pair of locations
// an address bit alone tells apart that always agree, a data bit that never
// changes, every location one value, bytes that look random. Notes inform;
// they change no status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/chips.h"

namespace prog48 {

// Dumps shorter than this are not judged: too few locations to tell a pattern from a program.
inline constexpr std::size_t NOTED_DUMP_MIN = 256;

struct DumpNotes {
  // The smallest power of two the dump repeats with, below its own size; 0
  // when it does not repeat. The first repeatUnit bytes are then worth
  // identifying on their own (the lower half of an 8748 read as an 8749).
  std::uint32_t repeatUnit = 0;
  std::vector<std::string> lines;
};

// The notes on bytes read from location 0 (or from any multiple of their
// count). The address lines are judged only on a power-of-two count. part:
// the row the bytes were read as, for what only its line or its security bit
// makes likely; null for a dump on disk.
DumpNotes noteDump(const std::vector<std::uint8_t>& bytes, const Chip* part = nullptr);

// Whether the bytes look random, as a locked part's or a failing read's do and
// a program's never: no value more common than chance (the chi-square of the
// 256 values' counts against an even spread lies within four standard
// deviations of its mean, 255 ± 90) and none of a program's structure (no run
// of four equal bytes, which padding and tables leave and random bytes of
// these sizes all but never hold: one chance in 4,000 in 4,096 bytes).
bool looksRandom(const std::vector<std::uint8_t>& bytes);

// The note on a dump that read one value everywhere, as noteDump gives it:
// what an erased chip, an empty socket or a stuck data bus reads.
std::string oneValueNote(std::uint8_t value);

// "1,024": a count with its thousands grouped, as the notes and reports write counts.
std::string groupedCount(std::uint64_t count);

}  // namespace prog48
