// The chips the adapter takes, one row a chip: what --chip takes, how many
// locations it has, its line and kind, its programming scheme and what the
// socket must give it. Programming, the command line's reading and the
// simulator all take the row, and the simulator puts the named row in its
// socket, so adding a chip is one row (and its tests). The menu gives the
// 8749's scheme.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/word_list.h"

namespace prog48 {

// An EPROM is read and programmed (where the adapter gives its voltages); a mask ROM only read.
enum class ChipKind { Eprom, MaskRom };

// The family's two lines in the one 40-pin package and verify mode: the
// MCS-48 microcomputers and the UPI-41 peripheral interfaces.
enum class ChipLine { Mcs48, Upi41 };

struct ChipLineRow {
  ChipLine line;
  std::string_view name;  // "UPI-41", as messages and docs name it
};
inline constexpr ChipLineRow CHIP_LINES[] = {{ChipLine::Mcs48, "MCS-48"}, {ChipLine::Upi41, "UPI-41"}};

constexpr std::string_view lineName(ChipLine line) {
  for (const ChipLineRow& l : CHIP_LINES) {
    if (l.line == line) return l.name;
  }
  return {};
}

struct Chip {
  std::string_view name;    // "8749", as --chip takes it
  std::uint32_t locations;  // program memory, from address 0; a power of two
  ChipKind kind;
  std::uint16_t pulseMs;       // one programming pulse; 0 for a part this adapter does not program
  int mostPulses;              // the verify phase's most pulses per location
  int overprogramFactor;       // further pulses for each pulse the verify phase gave
  std::string_view note = {};  // what --chip's help adds of it: what the socket must give the part
  ChipLine line = ChipLine::Mcs48;
  std::string_view shortName = {};  // another name --chip takes for the row ("8741")
  // An EPROM this adapter reads but does not program: why, after its name
  // ("programs at other voltages than this adapter gives"). Empty: it programs.
  std::string_view readOnlyWhy = {};
  bool securityBit = false;         // a bit that, once set, keeps the verify mode from giving the program
  std::string_view device = {};     // MAME's name of the processor ("i8742"), as machine lists name it
  std::string_view verifyEa = {};   // the level on EA its data sheet verifies it with, where it is not the 8748H's
  std::string_view dataSheet = {};  // the Intel data sheet its figures come from, as docs/adapter.md lists them

  constexpr bool programs() const { return kind == ChipKind::Eprom && readOnlyWhy.empty(); }

  constexpr std::uint64_t pulseNs() const { return std::uint64_t{pulseMs} * 1'000'000u; }
  // A pulse longer than this held the programming voltage far past its time
  // (a stopped or starved process, a faulty board): a fifth over its length, 30 ms for 25.
  constexpr std::uint64_t longPulseNs() const { return pulseNs() * 6 / 5; }
  // The shortest pulse that still programs the simulated chip: a fifth under
  // its length, 20 ms for 25, so a pulse cut short shows as bits not taken.
  constexpr std::uint64_t shortestPulseNs() const { return pulseNs() * 4 / 5; }
};

// What a UPI-41 part's socket must give it in its verify mode, where its pins
// differ from the MCS-48's (6 INT, 9 PSEN, 11 ALE there). The AH parts' levels
// are their data sheet's; the older parts' data sheets give none, so theirs
// are the AH parts', said as such.
inline constexpr std::string_view UPI_AH_SOCKET =
    "UPI-41: verify mode with pin 6 CS and pin 5 SS high (5 V), pin 9 A0 low (0 V), pin 11 SYNC an output "
    "(left open), EA at 12.5 V, VCC and VDD at 5 V";
inline constexpr std::string_view UPI_OLDER_SOCKET =
    "UPI-41: its data sheet gives no verify levels; the AH parts' are pin 6 CS and pin 5 SS high (5 V), pin 9 A0 "
    "low (0 V), pin 11 SYNC an output (left open), EA at 12.5 V, VCC and VDD at 5 V";
inline constexpr std::string_view UPI_AH_WHY = "programs at other voltages than this adapter gives";
inline constexpr std::string_view UPI_OLDER_WHY =
    "has no programming voltages confirmed from its data sheet against this adapter's";

// A UPI-41 row: an AH part (the UPI-41AH/42AH data sheet's figures, a security
// bit on its EPROM parts) or an older one, which the safe side reads only.
constexpr Chip upiPart(std::string_view name, std::uint32_t locations, ChipKind kind, bool ah,
                       std::string_view shortName, std::string_view device) {
  const bool eprom = kind == ChipKind::Eprom;
  return {name,
          locations,
          kind,
          0,
          0,
          0,
          ah ? UPI_AH_SOCKET : UPI_OLDER_SOCKET,
          ChipLine::Upi41,
          shortName,
          eprom ? (ah ? UPI_AH_WHY : UPI_OLDER_WHY) : std::string_view(),
          eprom && ah,
          device,
          ah ? "12.5 V" : "12.5 V (the AH parts' level; its data sheet gives none)",
          ah                  ? "UPI-41AH/42AH"
          : locations == 1024 ? "8041A/8641A/8741A"
                              : "8042/8742"};
}

// An MCS-48 row: programmed, where an EPROM, with the adapter's scheme: a
// 25 ms pulse, at most 50 of them, then three times as many further.
constexpr Chip mcs48Part(std::string_view name, std::uint32_t locations, ChipKind kind, std::string_view device,
                         std::string_view dataSheet, std::string_view note = {}) {
  return {name, locations, kind, 25, 50, 3, note, ChipLine::Mcs48, {}, {}, false, device, {}, dataSheet};
}

inline constexpr Chip CHIPS[] = {
    mcs48Part("8748", 1024, ChipKind::Eprom, "i8748", "8748H/8749H"),
    mcs48Part("8749", 2048, ChipKind::Eprom, "i8749", "8748H/8749H"),
    mcs48Part("8048", 1024, ChipKind::MaskRom, "i8048", "8048AH/8049AH/8050AH"),
    mcs48Part("8049", 2048, ChipKind::MaskRom, "i8049", "8048AH/8049AH/8050AH"),
    mcs48Part("8050", 4096, ChipKind::MaskRom, "i8050", "8048AH/8049AH/8050AH",
              "its upper half needs address bit 11 wired to the socket's P23"),
    // The UPI-41 parts (docs/adapter.md's table of parts gives each figure's
    // data sheet). None programs here: the AH parts program at 12.5 V on VDD,
    // not the 21 V this adapter gives, and the older parts' programming
    // figures were not found with confidence.
    upiPart("8041A", 1024, ChipKind::MaskRom, false, "8041", "i8041a"),
    upiPart("8741A", 1024, ChipKind::Eprom, false, "8741", "i8741a"),
    upiPart("8042", 2048, ChipKind::MaskRom, false, {}, "i8042"),
    upiPart("8742", 2048, ChipKind::Eprom, false, {}, "i8742"),
    upiPart("8041AH", 1024, ChipKind::MaskRom, true, {}, "i8041ah"),
    upiPart("8741AH", 1024, ChipKind::Eprom, true, {}, "i8741ah"),
    upiPart("8042AH", 2048, ChipKind::MaskRom, true, {}, "i8042ah"),
    upiPart("8742AH", 2048, ChipKind::Eprom, true, {}, "i8742ah"),
};

// The row of that name or short name; null for none.
constexpr const Chip* chipNamed(std::string_view name) {
  for (const Chip& c : CHIPS) {
    if (c.name == name || (!c.shortName.empty() && c.shortName == name)) return &c;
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

// The names --chip takes, each row's short name after it; chipNames() lists
// them: "8748, 8749, ... or 8742AH".
inline std::vector<std::string_view> chipWords() {
  std::vector<std::string_view> names;
  for (const Chip& c : CHIPS) {
    names.push_back(c.name);
    if (!c.shortName.empty()) names.push_back(c.shortName);
  }
  return names;
}
inline std::string chipNames() { return wordList(chipWords(), "or"); }

// "an": a chip name's article, as a message reads it aloud (a name that
// begins with 8, 11, 18 or a vowel sounds one first); "an 8749": the name with it.
constexpr std::string_view articleOf(std::string_view name) {
  const bool vowel = !name.empty() && (std::string_view("8AEIOUaeiou").find(name[0]) != std::string_view::npos ||
                                       name.starts_with("11") || name.starts_with("18"));
  return vowel ? "an" : "a";
}
inline std::string chipWithArticle(const Chip& chip) {
  return std::string(articleOf(chip.name)) + " " + std::string(chip.name);
}

}  // namespace prog48
