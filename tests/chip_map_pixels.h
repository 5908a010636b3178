// A chip map as an independent renderer draws it: rsvg-convert makes the PNG,
// Python's zlib reads its pixels, xmllint reads the SVG's text, so a test
// checks the colour of known cells against the legend's swatches.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace prog48 {

struct Point {
  int x, y;
};

// The centre of a location's cell (64 to a row, rows downward from address
// 0), and of the legend's swatch of an entry ("not examined" first).
Point cellCentre(std::uint32_t address);
Point swatchCentre(std::size_t entry);

std::vector<std::string> linesOf(const std::string& text);

struct Rendered {
  int width = 0, height = 0;
  std::vector<std::string> colours;  // RGBA as hex, of the points asked for, in order
};

// svg rendered in dir; a failure of the renderer is a test failure, every colour empty.
Rendered render(const TempDir& dir, const std::string& svg, const std::vector<Point>& points);

// What xmllint's XPath gives on svg, less its line end.
std::string xpath(const std::string& svg, const std::string& expression);

// Locations, each with the legend entry ("not examined", "0", "3-4") its cell is to show.
using CellsShown = std::vector<std::pair<std::uint32_t, std::string>>;

// Renders svg and checks that each cell of shows has its legend entry's
// colour and that no two entries share one; the colours of the extra points
// are the rendering's last.
Rendered expectCellsShow(const TempDir& dir, const std::string& svg, const CellsShown& shows,
                         const std::vector<Point>& extra = {});

}  // namespace prog48
