// A picture of the chip: its locations as a grid of 64 columns, one cell a
// location (the cell in row r and column c is address 64r + c; the rows' first
// addresses down the left, the columns' offsets along the top), each coloured
// by what one run found there, and a legend of the scale. A worn area, a stuck
// address line (a column or a stripe) or a bad contact shows at a glance where
// a list of addresses does not. SVG, written as every other output is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prog48 {

// What the cells count, one kind a command.
enum class MapKind {
  Pulses,          // write: the pulses each location needed (0: it held its byte and was skipped)
  UnstableBits,    // read: the bits that changed between passes
  DifferingBits,   // verify: the bits that differ from the image or changed between passes
  ProgrammedBits,  // blank: the bits still programmed
  HeldBits,        // write refused or dry: the bits the chip holds that the image lacks
};

// The value of a location the run did not look at (outside its range or its image).
inline constexpr int NOT_EXAMINED = -1;

// The layout, in pixels: cell (r, c) covers GRID_LEFT + c * CELL_PX and
// GRID_TOP + r * CELL_PX, less its last row and column (the grid's lines).
// The legend's entries, "not examined" first and then the scale from its
// lowest level, are swatches down the right, SWATCH_STEP apart.
inline constexpr std::uint32_t MAP_COLUMNS = 64;
inline constexpr int CELL_PX = 10;
inline constexpr int GRID_LEFT = 48;
inline constexpr int GRID_TOP = 48;
inline constexpr int LEGEND_LEFT = GRID_LEFT + static_cast<int>(MAP_COLUMNS) * CELL_PX + 24;
inline constexpr int SWATCH_PX = 12;
inline constexpr int SWATCH_STEP = 18;

// The SVG of a chip of locations whose location a found values[a] (locations
// past values' end, and negative values, were not examined), titled with the
// command whose run it draws. Values past the scale's top are drawn as its
// top; Pulses' top is mostPulses, the run's chip's most pulses a location
// (the other kinds ignore it).
std::string chipMapSvg(MapKind kind, std::string_view command, std::uint32_t locations, const std::vector<int>& values,
                       int mostPulses);

// Writes chipMapSvg's picture as the whole content of file, as whole_file::writeAll
// does (never a partial file under the name): 0, or the errno that stopped it.
int writeChipMap(const std::string& file, MapKind kind, std::string_view command, std::uint32_t locations,
                 const std::vector<int>& values, int mostPulses);

// The bits of a location the passes read as seen that were not the same in
// every pass, and UnstableBits' value of it: how many.
unsigned changedBitsOf(const std::vector<std::uint8_t>& seen);
int bitsThatChanged(const std::vector<std::uint8_t>& seen);

}  // namespace prog48
