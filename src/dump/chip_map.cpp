// chipMapSvg: one rectangle a location, grouped by colour, on a grid of thin
// lines; the scale's levels from a table of kinds, each level its own colour.
#include "dump/chip_map.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>

#include "system/hex_text.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// Each level's lowest value; a level runs up to the next one's lowest.
constexpr int BIT_LEVELS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Most locations take one pulse and a worn one a few more: levels that double,
// those below the chip's most pulses, then the most as the top level.
constexpr int PULSE_STEPS[] = {0, 1, 2, 3, 5, 9, 17, 33};

struct KindRow {
  MapKind kind;
  std::string_view heading;     // what the scale counts
  std::string_view unit;        // one of it, in a cell's title
  std::string_view zeroNote;    // after level 0's label
  std::span<const int> levels;  // empty: PULSE_STEPS to the chip's most pulses
};

constexpr KindRow KINDS[] = {
    {MapKind::Pulses, "pulses each location needed", "pulse", " (held its byte)", {}},
    {MapKind::UnstableBits, "bits that changed between passes", "bit", "", BIT_LEVELS},
    {MapKind::DifferingBits, "bits that differ from the image or between passes", "bit", "", BIT_LEVELS},
    {MapKind::ProgrammedBits, "bits still programmed", "bit", "", BIT_LEVELS},
    {MapKind::HeldBits, "bits the chip holds that the image lacks", "bit", "", BIT_LEVELS},
};

// Nothing found is white; then yellow through orange to dark red (ColorBrewer's YlOrRd).
constexpr std::string_view LEVEL_COLOURS[] = {"#ffffff", "#ffeda0", "#fed976", "#feb24c", "#fd8d3c",
                                              "#fc4e2a", "#e31a1c", "#bd0026", "#800026"};
static_assert(std::size(LEVEL_COLOURS) == std::size(BIT_LEVELS) &&
              std::size(LEVEL_COLOURS) == std::size(PULSE_STEPS) + 1);
constexpr std::string_view NOT_EXAMINED_COLOUR = "#b0b0b0";
constexpr std::string_view GRID_LINE_COLOUR = "#e4e4e4";
constexpr int NOT_EXAMINED_LEVEL = -1;

const KindRow& rowOf(MapKind kind) {
  return *std::find_if(std::begin(KINDS), std::end(KINDS), [&](const KindRow& r) { return r.kind == kind; });
}

std::vector<int> levelsOf(const KindRow& row, int mostPulses) {
  if (!row.levels.empty()) return {row.levels.begin(), row.levels.end()};
  std::vector<int> levels;
  for (const int step : PULSE_STEPS) {
    if (step < mostPulses) levels.push_back(step);
  }
  levels.push_back(mostPulses);
  return levels;
}

// The top level is always the darkest, however few levels a chip's pulses make.
std::string_view colourOf(const std::vector<int>& levels, std::size_t level) {
  return level + 1 == levels.size() ? LEVEL_COLOURS[std::size(LEVEL_COLOURS) - 1] : LEVEL_COLOURS[level];
}

int levelOf(const std::vector<int>& levels, int value) {
  if (value < 0) return NOT_EXAMINED_LEVEL;
  int level = 0;
  while (level + 1 < static_cast<int>(levels.size()) && value >= levels[std::size_t(level) + 1]) ++level;
  return level;
}

std::string levelLabel(const KindRow& row, const std::vector<int>& levels, std::size_t level) {
  const int lowest = levels[level];
  std::string label = std::to_string(lowest);
  if (level + 1 < levels.size() && levels[level + 1] - 1 > lowest) {
    label += "-" + std::to_string(levels[level + 1] - 1);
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

std::string chipMapSvg(MapKind kind, std::string_view command, std::uint32_t locations, const std::vector<int>& values,
                       int mostPulses) {
  const KindRow& row = rowOf(kind);
  const std::vector<int> scale = levelsOf(row, mostPulses);
  const int rows = static_cast<int>((locations + MAP_COLUMNS - 1) / MAP_COLUMNS);
  const int gridWidth = static_cast<int>(MAP_COLUMNS) * CELL_PX;
  const int entries = 1 + static_cast<int>(scale.size());
  const int width = LEGEND_LEFT + 210;
  const int height = GRID_TOP + std::max(rows * CELL_PX, entries * SWATCH_STEP) + 12;

  std::string svg;
  svg.reserve(64 * std::size_t{locations} + 4096);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"monospace\" shape-rendering=\"crispEdges\">\n";
  const std::string title = "prog48 " + std::string(command) + ": " + std::string(row.heading) + ", " +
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
  for (std::uint32_t a = 0; a < locations; ++a)
    levels[a] = levelOf(scale, a < values.size() ? values[a] : NOT_EXAMINED);
  for (int level = NOT_EXAMINED_LEVEL; level < static_cast<int>(scale.size()); ++level) {
    const std::string_view colour = level < 0 ? NOT_EXAMINED_COLOUR : colourOf(scale, std::size_t(level));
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
    const std::string_view colour = entry == 0 ? NOT_EXAMINED_COLOUR : colourOf(scale, std::size_t(entry - 1));
    svg += "<g class=\"level\">";
    rect(svg, LEGEND_LEFT, y, SWATCH_PX, SWATCH_PX, " fill=\"" + std::string(colour) + "\" stroke=\"#808080\"/>");
    text(svg, LEGEND_LEFT + SWATCH_PX + 6, y + 10, "start", 10,
         entry == 0 ? std::string("not examined") : levelLabel(row, scale, std::size_t(entry - 1)));
    svg += "</g>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

int writeChipMap(const std::string& file, MapKind kind, std::string_view command, std::uint32_t locations,
                 const std::vector<int>& values, int mostPulses) {
  return whole_file::writeAll(file, chipMapSvg(kind, command, locations, values, mostPulses));
}

unsigned changedBitsOf(const std::vector<std::uint8_t>& seen) {
  unsigned changed = 0;
  for (const std::uint8_t v : seen) changed |= unsigned(v ^ seen.front());
  return changed;
}

int bitsThatChanged(const std::vector<std::uint8_t>& seen) { return std::popcount(changedBitsOf(seen)); }

}  // namespace prog48
