// The nearest known dump: for a dump no list names, the ROM files (below
// folders, in zips) that differ from it least, by the bits of the XOR of the
// two: files of its size, and of half or twice it for the halves relation (an
// 8748's program read as an 8749 repeats; a dump of the lower half of a larger
// part). At most three are kept, none farther than a quarter of the bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/failure.h"

namespace prog48 {

struct NearRom {
  enum class Relation {
    Same,       // a file of the dump's size
    LowerHalf,  // a file of half its size, against the dump's lower half
    HalfOfRom,  // a file of twice its size, whose lower half is against the dump
  };
  std::string file;  // "romset/dd.zip:26ae-0.bin"
  Relation relation = Relation::Same;
  std::uint64_t bits = 0;          // bits that differ: 0 for the same bytes
  std::uint64_t locations = 0;     // locations that differ
  std::uint32_t firstAddress = 0;  // the first location that differs, and its lowest differing bit
  int firstBit = 0;
};

struct NearestRoms {
  static constexpr std::size_t KEPT = 3;
  std::vector<NearRom> nearest;  // nearest first
  std::uint64_t compared = 0;    // ROM files of the sizes compared with
};

// The ROM files the paths stand for, each read once, against every dump whose
// wanted flag is set. Files that cannot be read are said in refusals, in order.
struct RomSearch {
  std::vector<NearestRoms> dumps;
  std::vector<std::string> refusals;
};
RomSearch nearestRoms(const std::vector<std::vector<std::uint8_t>>& dumps, const std::vector<bool>& wanted,
                      const std::vector<std::string>& paths, const std::vector<std::string>& names);

}  // namespace prog48
