// The chips the adapter programs, one row a chip: what --chip takes, how many
// locations it has, and its programming scheme. Adding a chip is one row (and
// its tests). The simulator's socket holds the 8749, whatever --chip says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"

namespace prog48 {

struct Chip {
  std::string_view name;   // "8749", as --chip takes it
  std::uint32_t locations; // EPROM program memory, from address 0
  std::uint16_t pulseMs;   // one programming pulse
  int mostPulses;          // the verify phase's most pulses per location
  int overprogramFactor;   // further pulses for each pulse the verify phase gave
};

inline constexpr Chip CHIPS[] = {
    {"8748", 1024, PULSE_LENGTH_MS, MAX_PULSES, OVERPROGRAM_FACTOR},
    {"8749", 2048, PULSE_LENGTH_MS, MAX_PULSES, OVERPROGRAM_FACTOR},
};

// The chip of a command without --chip, and the one in the simulator's socket.
inline constexpr const Chip& DEFAULT_CHIP = CHIPS[1];
inline constexpr const Chip& SIMULATED_CHIP = CHIPS[1];

// The row of that name; null for none.
constexpr const Chip* chipNamed(std::string_view name) {
  for (const Chip& c : CHIPS) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// "8748 or 8749": the names --chip takes.
inline std::string chipNames() {
  std::string text;
  for (std::size_t i = 0; i < std::size(CHIPS); ++i) {
    if (i > 0) text += i + 1 == std::size(CHIPS) ? " or " : ", ";
    text += CHIPS[i].name;
  }
  return text;
}

}  // namespace prog48
