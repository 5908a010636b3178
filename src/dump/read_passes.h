// Read passes: a dump read more than once over the whole range, so that a
// location that reads differently from pass to pass (a cell losing its
// charge, a poor contact in the socket) shows, and its bits are taken by the
// majority of the passes.
#pragma once

#include <cstdint>
#include <vector>

namespace prog48 {

// A location whose read passes disagreed, with the values it gave, in the
// order first seen, and what each pass read.
struct Unstable {
  std::uint32_t address;
  std::vector<std::uint8_t> seen;
  std::vector<std::uint8_t> eachPass;
};

// What the passes over a list of locations gave: each location's value (each
// bit as most passes read it; a tie counts as programmed, 1, since a cell
// losing its charge reads as erased), the bits every pass read set (those the
// chip surely holds), and the locations that disagreed.
struct Reading {
  std::vector<std::uint8_t> values;
  std::vector<std::uint8_t> setInEvery;
  std::vector<Unstable> unstable;
};

// passes[p][i]: what pass p read at addresses[i].
Reading majorityOf(const std::vector<std::uint32_t>& addresses, const std::vector<std::vector<std::uint8_t>>& passes);

}  // namespace prog48
