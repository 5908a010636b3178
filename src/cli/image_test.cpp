// Images through libsrecord: what each format loads to, what a malformed or
// oversized file is refused with, and that what is written reads back.
#include "cli/image.h"

#include <gtest/gtest.h>

#include "platform/exit_status.h"

namespace prog48 {
namespace {

constexpr std::uint32_t CHIP = CHIP_8749_SIZE;

TEST(ImageFormats, RecognisedFromContentAndFromTheName) {
  EXPECT_EQ(recogniseFormat(":0400100001020304E2\n"), ImageFormat::IntelHex);
  EXPECT_EQ(recogniseFormat("\r\n  :00000001FF\n"), ImageFormat::IntelHex);
  EXPECT_EQ(recogniseFormat("S107001001020304DE\n"), ImageFormat::SRecord);
  EXPECT_EQ(recogniseFormat("Sx"), ImageFormat::Raw);
  EXPECT_EQ(recogniseFormat(std::string("\0\x12:", 3)), ImageFormat::Raw);
  EXPECT_EQ(recogniseFormat(""), ImageFormat::Raw);
  const struct {
    const char* name;
    ImageFormat format;
  } names[] = {{"fw.hex", ImageFormat::IntelHex}, {"FW.IHX", ImageFormat::IntelHex}, {"a.s19", ImageFormat::SRecord},
               {"a.s28", ImageFormat::SRecord},   {"a.srec", ImageFormat::SRecord},  {"a.mot", ImageFormat::SRecord},
               {"a.bin", ImageFormat::Raw},       {"-", ImageFormat::Raw},           {"dir.hex/fw", ImageFormat::Raw},
               {"noext", ImageFormat::Raw}};
  for (const auto& n : names) EXPECT_EQ(formatForName(n.name), n.format) << n.name;
}

TEST(ImageFormats, HexAndSRecordAddressesAreChipAddressesShiftedByStart) {
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    std::uint32_t start;
  } cases[] = {
      {"Intel HEX", ":0400100001020304E2\n:00000001FF\n", ImageFormat::Guess, 0},
      {"Intel HEX shifted", ":0400000001020304F2\n:00000001FF\n", ImageFormat::IntelHex, 0x10},
      {"S-record", "S107001001020304DE\nS9030000FC\n", ImageFormat::Guess, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageLoad load = loadImage("fw", c.text, c.format, c.start, CHIP);
    ASSERT_EQ(load.status, 0) << load.message;
    EXPECT_EQ(load.image.first(), 0x10u);
    EXPECT_EQ(load.image.end(), 0x14u);
    EXPECT_EQ(load.image.filled(), 4u);
    EXPECT_EQ(load.image.cells[0x0F], IMAGE_HOLE);
    EXPECT_EQ(load.image.cells[0x10], 1);
    EXPECT_EQ(load.image.cells[0x13], 4);
  }
}

TEST(ImageFormats, RawBytesGoFromStartAndMayFillTheChipExactly) {
  const ImageLoad whole = loadImage("fw.bin", std::string(CHIP, '\x5a'), ImageFormat::Guess, 0, CHIP);
  ASSERT_EQ(whole.status, 0) << whole.message;
  EXPECT_EQ(whole.image.filled(), CHIP);
  const ImageLoad placed = loadImage("fw.bin", "\x01\x02", ImageFormat::Raw, 0x7FE, CHIP);
  ASSERT_EQ(placed.status, 0);
  EXPECT_EQ(placed.image.cells[0x7FF], 2);
  const ImageLoad none = loadImage("empty", "", ImageFormat::Guess, 0, CHIP);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.image.filled(), 0u);
}

TEST(ImageFormats, MalformedOrOversizedFilesAreRefusedNamingTheLineOrAddress) {
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    std::uint32_t start;
    std::uint32_t chip;
    const char* message;
  } cases[] = {
      {"bad checksum", ":0400100001020304E3\n:00000001FF\n", ImageFormat::Guess, 0, CHIP, "fw.hex: 1: checksum mismatch"},
      {"bad record type", ":0400100701020304DB\n:00000001FF\n", ImageFormat::Guess, 0, CHIP, "fw.hex: 1:"},
      {"truncated line", ":0400100001020304E2\n:040014000506\n", ImageFormat::Guess, 0, CHIP, "fw.hex: 2:"},
      {"S-record bad checksum", "S107001001020304DF\n", ImageFormat::Guess, 0, CHIP, "fw.hex: 1: checksum"},
      {"HEX past the 8749", ":02080000AABB91\n:00000001FF\n", ImageFormat::Guess, 0, CHIP,
       "fw.hex: 1: address 0x800 is past the chip's last location, 0x7ff"},
      {"HEX past the 8748", ":02040000AABB95\n:00000001FF\n", ImageFormat::Guess, 0, CHIP_8748_SIZE,
       "address 0x400 is past the chip's last location, 0x3ff"},
      {"HEX shifted past", ":0207FE00AABB94\n:00000001FF\n", ImageFormat::Guess, 1, CHIP,
       "address 0x7ff (chip location 0x800) is past"},
      {"raw too long", std::string(CHIP + 1, '\0'), ImageFormat::Guess, 0, CHIP,
       "fw.hex: 2049 bytes from 0x000 run past the chip's last location, 0x7ff"},
      {"raw from start too long", std::string(2, '\0'), ImageFormat::Raw, 0x7FF, CHIP, "2 bytes from 0x7ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageLoad load = loadImage("fw.hex", c.text, c.format, c.start, c.chip);
    EXPECT_EQ(load.status, EXIT_BAD_IMAGE);
    EXPECT_NE(load.message.find(c.message), std::string::npos) << load.message;
    EXPECT_EQ(load.message.find("/dev/fd/"), std::string::npos) << load.message;
  }
  EXPECT_NE(loadImage("-", "S1", ImageFormat::Guess, 0, CHIP).message.find("standard input"), std::string::npos);
}

TEST(ImageFormats, WrittenImagesHoldEveryLocationAndReadBack) {
  std::vector<std::uint8_t> values(300);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
  values[5] = 0;  // erased locations are written too
  for (const ImageFormat format : {ImageFormat::Raw, ImageFormat::IntelHex, ImageFormat::SRecord}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string why;
    const std::string file = formatImage(values, 0x100, format, why);
    ASSERT_EQ(why, "");
    const std::uint32_t start = format == ImageFormat::Raw ? 0x100 : 0;
    const ImageLoad back = loadImage("out", file, ImageFormat::Guess, start, CHIP);
    ASSERT_EQ(back.status, 0) << back.message;
    EXPECT_EQ(back.image.first(), 0x100u);
    EXPECT_EQ(back.image.filled(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(back.image.cells[0x100 + i], values[i]) << i;
  }
  std::string why;
  const std::string hex = formatImage({0xAB}, 0x7FF, ImageFormat::IntelHex, why);
  EXPECT_NE(hex.find(":0107FF00AB4E"), std::string::npos) << hex;
  EXPECT_TRUE(hex.ends_with(":00000001FF\n")) << hex;
  const std::string srec = formatImage({0xAB}, 0x7FF, ImageFormat::SRecord, why);
  EXPECT_NE(srec.find("S10407FFAB4A"), std::string::npos) << srec;
  EXPECT_TRUE(srec.ends_with("S9030000FC\n")) << srec;
}

}  // namespace
}  // namespace prog48
