// The chip's picture judged by independent tools: xmllint finds it well-formed
// and reads its legend, rsvg-convert renders it, and Python's zlib reads the
// PNG, where each known cell must show the colour of its legend entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/chip_map.h"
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

struct Point {
  int x, y;
};

// The centre of a location's cell: 64 to a row, rows downward from address 0.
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

struct Rendered {
  int width = 0, height = 0;
  std::vector<std::string> colours;  // of the points asked for, in order
};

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

// What xmllint's XPath gives, less its line end.
std::string xpath(const std::string& svg, const std::string& expression) {
  std::string result = shellOutput("xmllint --xpath \"" + expression + "\" " + svg);
  if (result.ends_with('\n')) result.pop_back();
  return result;
}

struct MapCase {
  const char* name;
  MapKind kind;
  std::uint32_t locations;
  std::uint32_t examinedFrom, examinedTo;  // the rest not examined
  std::map<std::uint32_t, int> found;      // the others examined found 0
  std::string heading;
  std::vector<std::pair<std::uint32_t, std::string>> shows;  // location, the legend entry its cell shows
};

// A cell's colour is its legend entry's: in each of the four kinds, across
// rows and columns (first and last of each, the 8050's upper half), at the
// pulses' level edges and past the scale's top, and for locations not examined.
const MapCase CASES[] = {
      {"BlankFrom0x040OnAn8749", MapKind::ProgrammedBits, 2048, 0x040, 0x7ff,
       {{0x041, 1}, {0x07f, 8}, {0x080, 3}, {0x2a5, 5}, {0x7ff, 2}},
       "bits still programmed",
       {{0x000, "not examined"}, {0x03f, "not examined"}, {0x040, "0"}, {0x041, "1"}, {0x042, "0"},
        {0x07f, "8"}, {0x07e, "0"}, {0x080, "3"}, {0x0c0, "0"}, {0x081, "0"}, {0x2a5, "5"}, {0x2a4, "0"},
        {0x2e5, "0"}, {0x7ff, "2"}, {0x7fe, "0"}, {0x7bf, "0"}}},
      {"WriteOf0x100To0x10fOnAn8748", MapKind::Pulses, 1024, 0x100, 0x10f,
       {{0x101, 1}, {0x102, 2}, {0x103, 3}, {0x104, 4}, {0x105, 5}, {0x106, 8}, {0x107, 9}, {0x108, 16},
        {0x109, 17}, {0x10a, 32}, {0x10b, 33}, {0x10c, 49}, {0x10d, 50}, {0x10e, 51}},
       "pulses each location needed",
       {{0x0ff, "not examined"}, {0x100, "0 (held its byte)"}, {0x101, "1"}, {0x102, "2"}, {0x103, "3-4"},
        {0x104, "3-4"}, {0x105, "5-8"}, {0x106, "5-8"}, {0x107, "9-16"}, {0x108, "9-16"}, {0x109, "17-32"},
        {0x10a, "17-32"}, {0x10b, "33-49"}, {0x10c, "33-49"}, {0x10d, "50"}, {0x10e, "50"},
        {0x10f, "0 (held its byte)"}, {0x110, "not examined"}, {0x3ff, "not examined"}}},
      {"VerifyOfAWhole8050", MapKind::DifferingBits, 4096, 0, 0xfff,
       {{0x03f, 1}, {0x800, 7}, {0xfc0, 4}, {0xfff, 8}},
       "bits that differ from the image",
       {{0x000, "0"}, {0x03f, "1"}, {0x7ff, "0"}, {0x800, "7"}, {0x801, "0"}, {0x840, "0"}, {0xfc0, "4"},
        {0xf80, "0"}, {0xfff, "8"}, {0xffe, "0"}}},
      {"ReadPassesOfAn8749", MapKind::UnstableBits, 2048, 0, 0x7ff,
       {{0x010, bitsThatChanged({0x30, 0x31, 0x30})}, {0x011, bitsThatChanged({0x0f, 0xf0})},
        {0x012, bitsThatChanged({0x55, 0x55})}, {0x013, bitsThatChanged({0x80, 0x81, 0x86})}},
       "bits that changed between passes",
       {{0x010, "1"}, {0x011, "8"}, {0x012, "0"}, {0x013, "3"}, {0x7ff, "0"}}},
};

struct ChipMapKinds : ::testing::TestWithParam<MapCase> {};

TEST_P(ChipMapKinds, EachCellShowsTheColourOfItsLegendEntry) {
  const MapCase& c = GetParam();
  const TempDir dir("prog48-chip-map");
  std::vector<int> values(c.locations, NOT_EXAMINED);
  for (std::uint32_t a = c.examinedFrom; a <= c.examinedTo; ++a) values[a] = 0;
  for (const auto& [a, v] : c.found) values[a] = v;
  const std::string svg = dir.file("map.svg");
  ASSERT_EQ(writeChipMap(svg, c.kind, c.locations, values), 0);

  EXPECT_EQ(shellOutput("xmllint --noout " + svg), "");
  EXPECT_EQ(xpath(svg, "string(//*[@id='legend']/*[local-name()='text'])"), c.heading);
  const std::vector<std::string> entries =
      linesOf(xpath(svg, "//*[@id='legend']/*/*[local-name()='text']/text()"));
  // The axes: the last row's first address on the left, the last eighth's offset on top.
  const std::string lastRow = hexText(c.locations - 64, 3);
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='text'][.='" + lastRow + "'])"), "1") << lastRow;
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='text'][.='+0x38'])"), "1");

  std::vector<Point> points;
  for (std::size_t e = 0; e < entries.size(); ++e) points.push_back(swatchCentre(e));
  for (const auto& [a, entry] : c.shows) points.push_back(cellCentre(a));
  // Below the last row the picture's background: the grid has no row too many.
  const int gridFoot = GRID_TOP + static_cast<int>(c.locations / 64) * CELL_PX;
  points.push_back({GRID_LEFT + CELL_PX / 2, gridFoot + 3});
  const Rendered r = render(dir, svg, points);
  EXPECT_EQ(std::to_string(r.width), xpath(svg, "string(/*/@width)"));
  EXPECT_EQ(std::to_string(r.height), xpath(svg, "string(/*/@height)"));
  EXPECT_GT(r.height, gridFoot);

  const std::set<std::string> swatches(r.colours.begin(), r.colours.begin() + long(entries.size()));
  EXPECT_EQ(swatches.size(), entries.size()) << "two legend entries share a colour";
  for (std::size_t i = 0; i < c.shows.size(); ++i) {
    const auto& [a, entry] = c.shows[i];
    const auto at = std::find(entries.begin(), entries.end(), entry);
    ASSERT_NE(at, entries.end()) << "no legend entry " << entry;
    EXPECT_EQ(r.colours[entries.size() + i], r.colours[std::size_t(at - entries.begin())])
        << hexText(a, 3) << " should show " << entry;
  }
  EXPECT_EQ(r.colours.back(), "ffffffff");
}

INSTANTIATE_TEST_SUITE_P(ChipMap, ChipMapKinds, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture is written as every output is: an error's errno when it cannot
// be, an old file replaced whole when it can.
TEST(ChipMap, TheMapIsWrittenWholeOrItsErrorTold) {
  const TempDir dir("prog48-chip-map");
  EXPECT_EQ(writeChipMap(dir.file("missing/map.svg"), MapKind::ProgrammedBits, 1024, {}), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  writeFileBytes(dir / "map.svg", std::string(200'000, 'x'));
  ASSERT_EQ(writeChipMap(dir.file("map.svg"), MapKind::ProgrammedBits, 1024, {}), 0);
  EXPECT_EQ(readFileBytes(dir / "map.svg"), chipMapSvg(MapKind::ProgrammedBits, 1024, {}));
}

}  // namespace
}  // namespace prog48
