// --map end to end on prog48-sim: each command's picture of a chip set up to
// show something (a worn chip written, a flaky one read, a differing one
// verified, stray bits left by an erase), rendered by rsvg-convert and judged
// cell by cell against its legend; the map's ends when it cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chip_map_pixels.h"
#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An erased 8749 with bytes at locations.
std::string chipWith(const std::vector<std::pair<std::uint32_t, std::string>>& bytes) {
  std::string chip(2048, '\0');
  for (const auto& [a, b] : bytes) chip.replace(a, b.size(), b);
  return chip;
}

std::string ramp(int n, int from) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(from + i));
  return b;
}

struct MapRun : NamedCase {
  std::string chip;                // the chip file before the run
  std::vector<std::string> image;  // image.hex's records, none: no image
  std::vector<std::string> args;   // --chip-file c.bin --map map.svg follow
  int status;
  std::string heading;
  CellsShown shows;
};

// 0x10 is given no pulse ever takes (0), so write ends with 1 and the
// location at the top of the scale; 0x03 and 0x41 need 7 and 20; 0x05 holds its byte.
const MapRun RUNS[] = {
    {"WriteOfAWornChip",
     chipWith({{0x05, "\x05"}}),
     {hexDataRecord(0x00, ramp(0x20, 0)) + hexDataRecord(0x20, ramp(0x30, 0x20))},
     {"--fast", "write", "image.hex", "--weak", "3=7,0x41=20,0x10=0"},
     EXIT_DIFFERENT,
     "pulses each location needed",
     {{0x000, "0 (held its byte)"},
      {0x001, "1"},
      {0x003, "5-8"},
      {0x005, "0 (held its byte)"},
      {0x010, "50"},
      {0x041, "17-32"},
      {0x04f, "1"},
      {0x050, "not examined"},
      {0x7ff, "not examined"}}},
    {"WriteRefusedByBitsTheImageLacks",
     chipWith({{0x42, "\xff\x01"}}),
     {hexDataRecord(0x40, std::string(4, '\x10'))},
     {"write", "image.hex"},
     EXIT_CHIP_CONFLICT,
     "bits the chip holds that the image lacks",
     {{0x03f, "not examined"}, {0x040, "0"}, {0x042, "7"}, {0x043, "1"}, {0x044, "not examined"}}},
    {"ReadPassesOfAFlakyChip",
     chipWith({{0x40, ramp(0x40, 0x80)}}),
     {},
     {"read", "out.bin", "--start", "0x40", "--count", "0x40", "--passes", "8", "--flaky", "0x42=0x01,0x7f=0x81",
      "--seed", "7"},
     EXIT_UNSTABLE,
     "bits that changed between passes",
     {{0x03f, "not examined"}, {0x040, "0"}, {0x042, "1"}, {0x07f, "2"}, {0x080, "not examined"}}},
    // A hole (0x10-0x1f) is read but not compared; a flaky bit counts as one that differs.
    {"VerifyOfADifferingChip",
     chipWith({{0x00, ramp(0x30, 0x40)}}),
     {hexDataRecord(0x00, ramp(0x10, 0x40)) + hexDataRecord(0x20, ramp(0x10, 0x60))},
     {"verify", "image.hex", "--passes", "8", "--flaky", "0x21=0x80", "--seed", "7"},
     EXIT_UNSTABLE,
     "bits that differ from the image or between passes",
     {{0x000, "0"}, {0x015, "not examined"}, {0x021, "1"}, {0x02f, "0"}, {0x030, "not examined"}}},
    {"BlankOfAChipShortOfItsErase",
     chipWith({{0x123, "\x01"}, {0x400, "\x30"}, {0x7ff, "\xff"}}),
     {},
     {"blank", "--start", "0x100"},
     EXIT_DIFFERENT,
     "bits still programmed",
     {{0x0ff, "not examined"}, {0x100, "0"}, {0x123, "1"}, {0x400, "2"}, {0x7ff, "8"}, {0x7fe, "0"}}},
};

struct ChipMapRuns : ::testing::TestWithParam<MapRun> {};

TEST_P(ChipMapRuns, TheMapShowsWhatTheRunFound) {
  const MapRun& c = GetParam();
  const TempDir dir("prog48-map-run");
  writeFileBytes(dir / "c.bin", c.chip);
  std::string hex;
  for (const std::string& r : c.image) hex += r;
  if (!c.image.empty()) writeFileBytes(dir / "image.hex", hex + ":00000001FF\n");
  std::vector<std::string> args = c.args;
  for (const char* a : {"--chip-file", "c.bin", "--map", "map.svg"}) args.emplace_back(a);
  const DetachedResult r = runToEnd(simLaunch(dir, args), 120s);
  ASSERT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
  const std::string svg = dir.file("map.svg");
  EXPECT_EQ(shellOutput("xmllint --noout " + svg), "");
  EXPECT_EQ(xpath(svg, "string(//*[@id='legend']/*[local-name()='text'])"), c.heading);
  expectCellsShow(dir, svg, c.shows);
}

INSTANTIATE_TEST_SUITE_P(ChipMap, ChipMapRuns, ::testing::ValuesIn(RUNS), CaseName());

// A map that cannot be written is told: it ends a run that otherwise did all
// with 73 and leaves a verdict's status as it is. A usage error or an image
// that cannot be read writes none, and an old map keeps its bytes.
TEST(ChipMap, AMapThatCannotBeWrittenIsToldAndNoneIsWrittenForARunNotMade) {
  const TempDir dir("prog48-map-run");
  writeFileBytes(dir / "c.bin", chipWith({{0x00, "\x12\x34"}}));
  writeFileBytes(dir / "same.bin", "\x12\x34");
  writeFileBytes(dir / "other.bin", "\x12\x35");
  const auto run = [&](std::vector<std::string> args) {
    for (const char* a : {"--chip-file", "c.bin"}) args.emplace_back(a);
    return runToEnd(simLaunch(dir, args), 120s);
  };
  auto r = run({"verify", "same.bin", "--map", "/dev/full"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("verify: the chip equals same.bin"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot write the map /dev/full: No space left on device"), std::string::npos) << r.err;
  r = run({"verify", "other.bin", "--map", "/dev/full"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_NE(r.err.find("cannot write the map /dev/full"), std::string::npos) << r.err;
  // Before the port: a folder that is not there, and the map as another of the run's files.
  r = run({"blank", "--map", "none/map.svg"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("cannot write the map none/map.svg"), std::string::npos) << r.err;
  r = run({"read", "out.bin", "--map", "out.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("the output (out.bin) and the map (out.bin) are one file"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.bin"));

  writeFileBytes(dir / "old.svg", "an older map");
  const std::pair<std::vector<std::string>, int> notMade[] = {
      {{"verify", "missing.bin", "--map", "old.svg"}, EXIT_NO_IMAGE},
      {{"read", "out.bin", "--passes", "0", "--map", "old.svg"}, EXIT_USAGE},
      {{"blank", "--map", "-"}, EXIT_USAGE},
  };
  for (const auto& [args, status] : notMade) {
    r = run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(status)) << args[0] << ": " << r.err;
    EXPECT_EQ(readFileBytes(dir / "old.svg"), "an older map") << args[0];
  }
}

}  // namespace
}  // namespace prog48
