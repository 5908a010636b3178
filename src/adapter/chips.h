// The chips the adapter takes, one row a chip: what --chip takes, how many
// locations it has, its kind and its programming scheme. Programming, the
// command line's reading and the simulator all take the row, so adding a chip
// is one row (and its tests). The menu gives the 8749's scheme.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace prog48 {

// An EPROM is read and programmed; a mask ROM only read.
enum class ChipKind { Eprom, MaskRom };

struct Chip {
  std::string_view name;    // "8749", as --chip takes it
  std::uint32_t locations;  // program memory, from address 0; a power of two
  ChipKind kind;
  std::uint16_t pulseMs;       // one programming pulse
  int mostPulses;              // the verify phase's most pulses per location
  int overprogramFactor;       // further pulses for each pulse the verify phase gave
  std::string_view note = {};  // what --chip's help adds of it

  constexpr std::uint64_t pulseNs() const { return std::uint64_t{pulseMs} * 1'000'000u; }
  // A pulse longer than this held the programming voltage far past its time
  // (a stopped or starved process): a fifth over its length, 30 ms for 25.
  constexpr std::uint64_t longPulseNs() const { return pulseNs() * 6 / 5; }
  // The shortest pulse that still programs the simulated chip: a fifth under
  // its length, 20 ms for 25, so a pulse cut short shows as bits not taken.
  constexpr std::uint64_t shortestPulseNs() const { return pulseNs() * 4 / 5; }
};

inline constexpr Chip CHIPS[] = {
    {"8748", 1024, ChipKind::Eprom, 25, 50, 3},
    {"8749", 2048, ChipKind::Eprom, 25, 50, 3},
    {"8048", 1024, ChipKind::MaskRom, 25, 50, 3},
    {"8049", 2048, ChipKind::MaskRom, 25, 50, 3},
    {"8050", 4096, ChipKind::MaskRom, 25, 50, 3, "its upper half needs address bit 11 wired to the socket's P23"},
};

// The row of that name; null for none.
constexpr const Chip* chipNamed(std::string_view name) {
  for (const Chip& c : CHIPS) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The chip of a command without --chip, the one in the simulator's socket
// without a chip file to say otherwise, and the one whose scheme the menu's W gives.
inline constexpr const Chip& DEFAULT_CHIP = *chipNamed("8749");
inline constexpr const Chip& SIMULATED_CHIP = *chipNamed("8749");
inline constexpr const Chip& MENU_CHIP = *chipNamed("8749");

// The row with the most locations.
constexpr const Chip& largestChip() {
  const Chip* largest = &CHIPS[0];
  for (const Chip& c : CHIPS) {
    if (c.locations > largest->locations) largest = &c;
  }
  return *largest;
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

// "an 8749": the chip's name with its article, as a message reads it aloud
// (a name that begins with 8, 11, 18 or a vowel sounds one first).
inline std::string chipWithArticle(const Chip& chip) {
  const std::string_view n = chip.name;
  const bool vowel = !n.empty() && (std::string_view("8AEIOUaeiou").find(n[0]) != std::string_view::npos ||
                                    n.starts_with("11") || n.starts_with("18"));
  return std::string(vowel ? "an " : "a ") + std::string(n);
}

}  // namespace prog48
