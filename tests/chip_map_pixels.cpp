// Rendering a chip map with rsvg-convert and reading the PNG's pixels with
// Python's zlib, for the tests that judge a map by what it shows.
#include "chip_map_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "dump/chip_map.h"
#include "pty_harness.h"
#include "system/hex_text.h"

namespace prog48 {

namespace {

// A PNG's width and height, then the RGBA of each point "x,y" given, as hex:
// chunks, zlib and the five row filters, by hand (no imaging library).
constexpr const char* PNG_PIXELS = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    if kind == b'IHDR':
        w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', data[pos + 8:pos + 8 + n])
    if kind == b'IDAT':
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
assert depth == 8 and interlace == 0 and colour in (2, 6), (depth, interlace, colour)
bpp = 4 if colour == 6 else 3
raw, stride = zlib.decompress(idat), w * bpp
rows, prev = [], bytearray(stride)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride) if f else ():
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
print(w, h)
for point in sys.argv[2:]:
    x, y = map(int, point.split(','))
    px = rows[y][x * bpp:(x + 1) * bpp] + (b'' if bpp == 4 else b'\xff')
    print('%02x%02x%02x%02x' % tuple(px))
)";

}  // namespace

Point cellCentre(std::uint32_t address) {
  return {GRID_LEFT + static_cast<int>(address % 64) * CELL_PX + CELL_PX / 2,
          GRID_TOP + static_cast<int>(address / 64) * CELL_PX + CELL_PX / 2};
}
Point swatchCentre(std::size_t entry) {
  return {LEGEND_LEFT + SWATCH_PX / 2, GRID_TOP + static_cast<int>(entry) * SWATCH_STEP + SWATCH_PX / 2};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Rendered render(const TempDir& dir, const std::string& svg, const std::vector<Point>& points) {
  const std::string png = dir.file("map.png");
  std::string command = "rsvg-convert " + svg + " -o " + png + " && python3 " + dir.file("pixels.py") + " " + png;
  for (const Point& p : points) {
    command += ' ';
    command += std::to_string(p.x) + ',' + std::to_string(p.y);
  }
  writeFileBytes(dir / "pixels.py", PNG_PIXELS);
  const std::vector<std::string> lines = linesOf(shellOutput(command));
  Rendered r;
  if (lines.size() != points.size() + 1 || std::sscanf(lines[0].c_str(), "%d %d", &r.width, &r.height) != 2) {
    ADD_FAILURE() << "rendering failed: " << (lines.empty() ? "" : lines[0]);
    r.colours.assign(points.size(), "");
    return r;
  }
  r.colours.assign(lines.begin() + 1, lines.end());
  return r;
}

std::string xpath(const std::string& svg, const std::string& expression) {
  std::string result = shellOutput("xmllint --xpath \"" + expression + "\" " + svg);
  if (result.ends_with('\n')) result.pop_back();
  return result;
}

Rendered expectCellsShow(const TempDir& dir, const std::string& svg, const CellsShown& shows,
                         const std::vector<Point>& extra) {
  const std::vector<std::string> entries = linesOf(xpath(svg, "//*[@id='legend']/*/*[local-name()='text']/text()"));
  std::vector<Point> points;
  for (std::size_t e = 0; e < entries.size(); ++e) points.push_back(swatchCentre(e));
  for (const auto& [a, entry] : shows) points.push_back(cellCentre(a));
  points.insert(points.end(), extra.begin(), extra.end());
  const Rendered r = render(dir, svg, points);
  const std::set<std::string> swatches(r.colours.begin(), r.colours.begin() + long(entries.size()));
  EXPECT_EQ(swatches.size(), entries.size()) << "two legend entries share a colour";
  for (std::size_t i = 0; i < shows.size(); ++i) {
    const auto& [a, entry] = shows[i];
    const auto at = std::find(entries.begin(), entries.end(), entry);
    if (at == entries.end()) {
      ADD_FAILURE() << "no legend entry " << entry;
      continue;
    }
    EXPECT_EQ(r.colours[entries.size() + i], r.colours[std::size_t(at - entries.begin())])
        << hexText(a, 3) << " should show " << entry;
  }
  return r;
}

}  // namespace prog48
