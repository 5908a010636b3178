// The menu and its three operations. Each operation runs its own dialogue and
// returns to the menu; which console and file calls are checked (and so end the
// program on failure) is fixed per call.
#pragma once

#include "menu/session.h"

namespace prog48 {

// The menu's loop, the only one of its dialogue; ends the program, never returns.
[[noreturn]] void runMenu(Session& session);

// Each names a file it cannot open or create, with the system's reason, and
// waits for a key, as C does after its verdict.
// "W": programs every byte of an image file from a starting address.
void programChipFromFile(Session& session);
// "C": compares the chip with an image file, shows the verdict, waits for a key.
void compareChipWithFile(Session& session);
// "R": reads a range of locations into a new image file.
void readChipToFile(Session& session);

// Chip addresses: the low 16 bits of a number entry.
inline std::uint16_t low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// How many bytes of a file programming and comparing take: its whole size, up
// to the 65,536 locations of the address space.
inline constexpr std::uint32_t MAX_RECORD_COUNT = 65536;
inline std::uint32_t recordCountOf(std::int32_t size) {
  if (size <= 0) return 0;
  return static_cast<std::uint32_t>(size) < MAX_RECORD_COUNT ? static_cast<std::uint32_t>(size) : MAX_RECORD_COUNT;
}

}  // namespace prog48
