// The chip's picture judged by independent tools: xmllint finds it well-formed
// and reads its legend, rsvg-convert renders it, and Python's zlib reads the
// PNG, where each known cell must show the colour of its legend entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chip_map_pixels.h"
#include "dump/chip_map.h"
#include "pty_harness.h"
#include "system/hex_text.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

struct MapCase : NamedCase {
  MapKind kind;
  std::uint32_t locations;
  std::uint32_t examinedFrom, examinedTo;  // the rest not examined
  std::map<std::uint32_t, int> found;      // the others examined found 0
  std::string heading;
  CellsShown shows;
  int mostPulses = 50;  // the chip's, the top of the pulses' scale
};

// A cell's colour is its legend entry's: in each kind, across rows and
// columns (first and last of each, the 8050's upper half), at the pulses'
// level edges and past the scale's top (the chip's most pulses), and for
// locations not examined.
const MapCase CASES[] = {
    {"BlankFrom0x040OnAn8749",
     MapKind::ProgrammedBits,
     2048,
     0x040,
     0x7ff,
     {{0x041, 1}, {0x07f, 8}, {0x080, 3}, {0x2a5, 5}, {0x7ff, 2}},
     "bits still programmed",
     {{0x000, "not examined"},
      {0x03f, "not examined"},
      {0x040, "0"},
      {0x041, "1"},
      {0x042, "0"},
      {0x07f, "8"},
      {0x07e, "0"},
      {0x080, "3"},
      {0x0c0, "0"},
      {0x081, "0"},
      {0x2a5, "5"},
      {0x2a4, "0"},
      {0x2e5, "0"},
      {0x7ff, "2"},
      {0x7fe, "0"},
      {0x7bf, "0"}}},
    {"WriteOf0x100To0x10fOnAn8748",
     MapKind::Pulses,
     1024,
     0x100,
     0x10f,
     {{0x101, 1},
      {0x102, 2},
      {0x103, 3},
      {0x104, 4},
      {0x105, 5},
      {0x106, 8},
      {0x107, 9},
      {0x108, 16},
      {0x109, 17},
      {0x10a, 32},
      {0x10b, 33},
      {0x10c, 49},
      {0x10d, 50},
      {0x10e, 51}},
     "pulses each location needed",
     {{0x0ff, "not examined"},
      {0x100, "0 (held its byte)"},
      {0x101, "1"},
      {0x102, "2"},
      {0x103, "3-4"},
      {0x104, "3-4"},
      {0x105, "5-8"},
      {0x106, "5-8"},
      {0x107, "9-16"},
      {0x108, "9-16"},
      {0x109, "17-32"},
      {0x10a, "17-32"},
      {0x10b, "33-49"},
      {0x10c, "33-49"},
      {0x10d, "50"},
      {0x10e, "50"},
      {0x10f, "0 (held its byte)"},
      {0x110, "not examined"},
      {0x3ff, "not examined"}}},
    {"VerifyOfAWhole8050",
     MapKind::DifferingBits,
     4096,
     0,
     0xfff,
     {{0x03f, 1}, {0x800, 7}, {0xfc0, 4}, {0xfff, 8}},
     "bits that differ from the image or between passes",
     {{0x000, "0"},
      {0x03f, "1"},
      {0x7ff, "0"},
      {0x800, "7"},
      {0x801, "0"},
      {0x840, "0"},
      {0xfc0, "4"},
      {0xf80, "0"},
      {0xfff, "8"},
      {0xffe, "0"}}},
    {"ReadPassesOfAn8749",
     MapKind::UnstableBits,
     2048,
     0,
     0x7ff,
     {{0x010, bitsThatChanged({0x30, 0x31, 0x30})},
      {0x011, bitsThatChanged({0x0f, 0xf0})},
      {0x012, bitsThatChanged({0x55, 0x55})},
      {0x013, bitsThatChanged({0x80, 0x81, 0x86})}},
     "bits that changed between passes",
     {{0x010, "1"}, {0x011, "8"}, {0x012, "0"}, {0x013, "3"}, {0x7ff, "0"}}},
    {"WriteOnAChipOfTwelvePulsesAtMost",
     MapKind::Pulses,
     1024,
     0,
     0x3ff,
     {{0x000, 1}, {0x001, 9}, {0x002, 11}, {0x003, 12}, {0x3ff, 40}},
     "pulses each location needed",
     {{0x000, "1"}, {0x001, "9-11"}, {0x002, "9-11"}, {0x003, "12"}, {0x3ff, "12"}, {0x004, "0 (held its byte)"}},
     12},
    {"ConflictsOfAWriteRefused",
     MapKind::HeldBits,
     2048,
     0x100,
     0x1ff,
     {{0x100, 2}, {0x1ff, 8}},
     "bits the chip holds that the image lacks",
     {{0x0ff, "not examined"}, {0x100, "2"}, {0x101, "0"}, {0x1ff, "8"}, {0x200, "not examined"}}},
};

struct ChipMapKinds : ::testing::TestWithParam<MapCase> {};

TEST_P(ChipMapKinds, EachCellShowsTheColourOfItsLegendEntry) {
  const MapCase& c = GetParam();
  const TempDir dir("prog48-chip-map");
  std::vector<int> values(c.locations, NOT_EXAMINED);
  for (std::uint32_t a = c.examinedFrom; a <= c.examinedTo; ++a) values[a] = 0;
  for (const auto& [a, v] : c.found) values[a] = v;
  const std::string svg = dir.file("map.svg");
  // The title's command word plays no part in the cells or the legend.
  ASSERT_EQ(writeChipMap(svg, c.kind, "read", c.locations, values, c.mostPulses), 0);

  EXPECT_EQ(shellOutput("xmllint --noout " + svg), "");
  EXPECT_EQ(xpath(svg, "string(//*[@id='legend']/*[local-name()='text'])"), c.heading);
  // The axes: the last row's first address on the left, the last eighth's offset on top.
  const std::string lastRow = hexText(c.locations - 64, 3);
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='text'][.='" + lastRow + "'])"), "1") << lastRow;
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='text'][.='+0x38'])"), "1");

  // Below the last row the picture's background: the grid has no row too many.
  const int gridFoot = GRID_TOP + static_cast<int>(c.locations / 64) * CELL_PX;
  const Rendered r = expectCellsShow(dir, svg, c.shows, {{GRID_LEFT + CELL_PX / 2, gridFoot + 3}});
  EXPECT_EQ(std::to_string(r.width), xpath(svg, "string(/*/@width)"));
  EXPECT_EQ(std::to_string(r.height), xpath(svg, "string(/*/@height)"));
  EXPECT_GT(r.height, gridFoot);
  EXPECT_EQ(r.colours.back(), "ffffffff");
}

INSTANTIATE_TEST_SUITE_P(ChipMap, ChipMapKinds, ::testing::ValuesIn(CASES), CaseName());

// The picture is written as every output is: an error's errno when it cannot
// be, an old file replaced whole when it can.
TEST(ChipMap, TheMapIsWrittenWholeOrItsErrorTold) {
  const TempDir dir("prog48-chip-map");
  EXPECT_EQ(writeChipMap(dir.file("missing/map.svg"), MapKind::ProgrammedBits, "blank", 1024, {}, 50), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  writeFileBytes(dir / "map.svg", std::string(200'000, 'x'));
  ASSERT_EQ(writeChipMap(dir.file("map.svg"), MapKind::ProgrammedBits, "blank", 1024, {}, 50), 0);
  EXPECT_EQ(readFileBytes(dir / "map.svg"), chipMapSvg(MapKind::ProgrammedBits, "blank", 1024, {}, 50));
}

}  // namespace
}  // namespace prog48
