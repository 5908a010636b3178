// chipMapSvg: one rectangle a location, grouped by colour, on a grid of thin
// lines; the scale's levels from a table of kinds, each level its own colour.
#include "cli/chip_map.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>

#include "adapter/chips.h"
#include "system/hex_text.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// Each level's lowest value; a level runs up to the next one's lowest.
constexpr int BIT_LEVELS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Most locations take one pulse and a worn one a few more: levels that double.
constexpr int PULSE_LEVELS[] = {0, 1, 2, 3, 5, 9, 17, 33, DEFAULT_CHIP.mostPulses};
static_assert(PULSE_LEVELS[7] < DEFAULT_CHIP.mostPulses);

struct KindRow {
  MapKind kind;
  std::string_view command;
  std::string_view heading;  // what the scale counts
  std::string_view unit;     // one of it, in a cell's title
  std::string_view zeroNote; // after level 0's label
  std::span<const int> levels;
};

constexpr KindRow KINDS[] = {
    {MapKind::Pulses, "write", "pulses each location needed", "pulse", " (held its byte)", PULSE_LEVELS},
    {MapKind::UnstableBits, "read", "bits that changed between passes", "bit", "", BIT_LEVELS},
    {MapKind::DifferingBits, "verify", "bits that differ from the image", "bit", "", BIT_LEVELS},
    {MapKind::ProgrammedBits, "blank", "bits still programmed", "bit", "", BIT_LEVELS},
};

// Nothing found is white; then yellow through orange to dark red (ColorBrewer's YlOrRd).
constexpr std::string_view LEVEL_COLOURS[] = {"#ffffff", "#ffeda0", "#fed976", "#feb24c", "#fd8d3c",
                                              "#fc4e2a", "#e31a1c", "#bd0026", "#800026"};
static_assert(std::size(LEVEL_COLOURS) == std::size(BIT_LEVELS) && std::size(LEVEL_COLOURS) == std::size(PULSE_LEVELS));
constexpr std::string_view NOT_EXAMINED_COLOUR = "#b0b0b0";
constexpr std::string_view GRID_LINE_COLOUR = "#e4e4e4";
constexpr int NOT_EXAMINED_LEVEL = -1;

const KindRow& rowOf(MapKind kind) {
  return *std::find_if(std::begin(KINDS), std::end(KINDS), [&](const KindRow& r) { return r.kind == kind; });
}

int levelOf(const KindRow& row, int value) {
  if (value < 0) return NOT_EXAMINED_LEVEL;
  int level = 0;
  while (level + 1 < static_cast<int>(row.levels.size()) && value >= row.levels[std::size_t(level) + 1]) ++level;
  return level;
}

std::string levelLabel(const KindRow& row, std::size_t level) {
  const int lowest = row.levels[level];
  std::string label = std::to_string(lowest);
  if (level + 1 < row.levels.size() && row.levels[level + 1] - 1 > lowest) {
    label += "-" + std::to_string(row.levels[level + 1] - 1);
  }
  return level == 0 ? label + std::string(row.zeroNote) : label;
}

std::string number(int n) { return std::to_string(n); }

// A text element, and a rectangle left open for its fill or title.
void text(std::string& svg, int x, int y, std::string_view anchor, int size, std::string_view content) {
  svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) + "\"";
  if (anchor != "start") svg += " text-anchor=\"" + std::string(anchor) + "\"";
  svg += '>';
  svg += content;
  svg += "</text>";
}

void rect(std::string& svg, int x, int y, int width, int height, std::string_view attributes = "") {
  svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\"" + std::string(attributes);
}

}  // namespace

std::string chipMapSvg(MapKind kind, std::uint32_t locations, const std::vector<int>& values) {
  const KindRow& row = rowOf(kind);
  const int rows = static_cast<int>((locations + MAP_COLUMNS - 1) / MAP_COLUMNS);
  const int gridWidth = static_cast<int>(MAP_COLUMNS) * CELL_PX;
  const int entries = 1 + static_cast<int>(row.levels.size());
  const int width = LEGEND_LEFT + 210;
  const int height = GRID_TOP + std::max(rows * CELL_PX, entries * SWATCH_STEP) + 12;

  std::string svg;
  svg.reserve(64 * std::size_t{locations} + 4096);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"monospace\" shape-rendering=\"crispEdges\">\n";
  const std::string title = "prog48 " + std::string(row.command) + ": " + std::string(row.heading) + ", " +
                            std::to_string(locations) + " locations" +
                            (locations > 0 ? " (0x000 to " + hexText(locations - 1, 3) + ")" : "");
  svg += "<title>" + title + "</title>\n";
  rect(svg, 0, 0, width, height, " fill=\"#ffffff\"/>\n");
  text(svg, GRID_LEFT, 20, "start", 12, title);
  svg += '\n';

  // The axes: every eighth column's offset, every row's first address.
  for (std::uint32_t c = 0; c < MAP_COLUMNS; c += 8) {
    std::string offset = "+";
    offset += hexText(c, 2);
    text(svg, GRID_LEFT + static_cast<int>(c) * CELL_PX, GRID_TOP - 6, "start", 9, offset);
    svg += '\n';
  }
  for (int r = 0; r < rows; ++r) {
    text(svg, GRID_LEFT - 4, GRID_TOP + r * CELL_PX + 8, "end", 8, hexText(std::uint32_t(r) * MAP_COLUMNS, 3));
    svg += '\n';
  }

  rect(svg, GRID_LEFT - 1, GRID_TOP - 1, gridWidth + 1, rows * CELL_PX + 1,
       " fill=\"" + std::string(GRID_LINE_COLOUR) + "\"/>\n");
  std::vector<int> levels(locations);
  for (std::uint32_t a = 0; a < locations; ++a) levels[a] = levelOf(row, a < values.size() ? values[a] : NOT_EXAMINED);
  for (int level = NOT_EXAMINED_LEVEL; level < static_cast<int>(row.levels.size()); ++level) {
    const std::string_view colour = level < 0 ? NOT_EXAMINED_COLOUR : LEVEL_COLOURS[level];
    svg += "<g fill=\"" + std::string(colour) + "\">\n";
    for (std::uint32_t a = 0; a < locations; ++a) {
      if (levels[a] != level) continue;
      rect(svg, GRID_LEFT + static_cast<int>(a % MAP_COLUMNS) * CELL_PX,
           GRID_TOP + static_cast<int>(a / MAP_COLUMNS) * CELL_PX, CELL_PX - 1, CELL_PX - 1);
      if (level <= 0) {
        svg += "/>\n";
        continue;
      }
      // A title per cell that found something: a viewer shows its address and value on hover.
      const int value = values[a];
      svg += "><title>" + hexText(a, 3) + ": " + number(value) + " " + std::string(row.unit) + (value == 1 ? "" : "s") +
             "</title></rect>\n";
    }
    svg += "</g>\n";
  }

  svg += "<g id=\"legend\">\n";
  text(svg, LEGEND_LEFT, GRID_TOP - 6, "start", 10, row.heading);
  svg += '\n';
  for (int entry = 0; entry < entries; ++entry) {
    const int y = GRID_TOP + entry * SWATCH_STEP;
    const std::string_view colour = entry == 0 ? NOT_EXAMINED_COLOUR : LEVEL_COLOURS[entry - 1];
    svg += "<g class=\"level\">";
    rect(svg, LEGEND_LEFT, y, SWATCH_PX, SWATCH_PX, " fill=\"" + std::string(colour) + "\" stroke=\"#808080\"/>");
    text(svg, LEGEND_LEFT + SWATCH_PX + 6, y + 10, "start", 10,
         entry == 0 ? std::string("not examined") : levelLabel(row, std::size_t(entry - 1)));
    svg += "</g>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

int writeChipMap(const std::string& file, MapKind kind, std::uint32_t locations, const std::vector<int>& values) {
  return whole_file::writeAll(file, chipMapSvg(kind, locations, values));
}

int bitsThatChanged(const std::vector<std::uint8_t>& seen) {
  unsigned changed = 0;
  if (seen.empty()) return 0;
  for (const std::uint8_t v : seen) changed |= unsigned(v ^ seen.front());
  return std::popcount(changed);
}

}  // namespace prog48
