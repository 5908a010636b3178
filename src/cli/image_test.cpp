// Images: what each format loads to, what a damaged, empty or oversized file is
// refused with, and that what is written reads back.
#include "cli/image.h"

#include <gtest/gtest.h>

#include "cli/image_formats.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

constexpr std::uint32_t CHIP = CHIP_8749_SIZE;

Placement at(std::uint32_t start) { return {start, start != 0, 0, false}; }
Placement shiftedBy(std::uint32_t offset) { return {0, false, offset, true}; }

TEST(ImageFormats, RecognisedFromContentAndFromTheName) {
  const std::string junk64 = [] {
    std::string t;
    for (int i = 0; i < 64; ++i) t += "junk\n";
    return t;
  }();
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
  } contents[] = {
      {"HEX", ":0400100001020304E2\n", ImageFormat::IntelHex},
      {"HEX after blank lines", "\r\n  \n:00000001FF\n", ImageFormat::IntelHex},
      {"HEX behind a byte-order mark", "\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n", ImageFormat::IntelHex},
      {"HEX behind a comment line", "; made by asm48\n:00000001FF\n", ImageFormat::IntelHex},
      {"S-record", "S107001001020304DE\n", ImageFormat::SRecord},
      {"colon but no record", ":not a record\n", ImageFormat::Raw},
      {"record with a bad checksum only", ":0400100001020304E3\n", ImageFormat::Raw},
      {"a record past the first 64 lines", junk64 + ":00000001FF\n", ImageFormat::Raw},
      {"binary", std::string("\0\x12:", 3), ImageFormat::Raw},
      {"empty", "", ImageFormat::Raw},
  };
  for (const auto& c : contents) EXPECT_EQ(recogniseFormat(c.text), c.format) << c.what;
  const struct {
    const char* name;
    ImageFormat format;
    int addressBytes;
  } names[] = {{"fw.hex", ImageFormat::IntelHex, 2}, {"FW.IHX", ImageFormat::IntelHex, 2},
               {"a.ihex", ImageFormat::IntelHex, 2}, {"a.s19", ImageFormat::SRecord, 2},
               {"a.s28", ImageFormat::SRecord, 3},   {"a.S37", ImageFormat::SRecord, 4},
               {"a.srec", ImageFormat::SRecord, 2},  {"a.mot", ImageFormat::SRecord, 2},
               {"a.bin", ImageFormat::Raw, 2},       {"a.rom", ImageFormat::Raw, 2},
               {"-", ImageFormat::Raw, 2},           {"dir.hex/fw", ImageFormat::Raw, 2},
               {"noext", ImageFormat::Raw, 2}};
  for (const auto& n : names) {
    EXPECT_EQ(formatForName(n.name), n.format) << n.name;
    if (n.format == ImageFormat::SRecord) {
      EXPECT_EQ(srecordAddressBytes(n.name), n.addressBytes) << n.name;
    }
  }
}

TEST(ImageFormats, HexAndSRecordAddressesAreChipAddressesShiftedOnlyByOffset) {
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    Placement placement;
  } cases[] = {
      {"Intel HEX", ":0400100001020304E2\n:00000001FF\n", ImageFormat::Guess, {}},
      {"Intel HEX shifted", ":0400000001020304F2\n:00000001FF\n", ImageFormat::IntelHex, shiftedBy(0x10)},
      {"S-record", "S107001001020304DE\nS9030000FC\n", ImageFormat::Guess, {}},
      {"S2 records", "S20800001001020304DD\nS804000000FB\n", ImageFormat::Guess, {}},
      {"identical overlap", ":0400100001020304E2\n:020012000304E5\n:00000001FF\n", ImageFormat::Guess, {}},
      {"trailing white space and CR LF", ":0400100001020304E2 \t\r\n\r\n:00000001FF\r\n", ImageFormat::Guess, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageLoad load = loadImage("fw", c.text, c.format, c.placement, CHIP);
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
  const ImageLoad whole = loadImage("fw.bin", std::string(CHIP, '\x5a'), ImageFormat::Guess, {}, CHIP);
  ASSERT_EQ(whole.status, 0) << whole.message;
  EXPECT_EQ(whole.image.filled(), CHIP);
  const ImageLoad placed = loadImage("fw.bin", "\x01\x02", ImageFormat::Raw, at(0x7FE), CHIP);
  ASSERT_EQ(placed.status, 0);
  EXPECT_EQ(placed.image.cells[0x7FF], 2);
  EXPECT_EQ(inputLimit(ImageFormat::Raw, CHIP), CHIP + 1u);
  EXPECT_GT(inputLimit(ImageFormat::Guess, CHIP), 1'000'000u);
}

TEST(ImageFormats, DamagedEmptyOrOversizedFilesAreRefusedNamingTheLineOrAddress) {
  const std::string hexEnd = ":00000001FF\n";
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    Placement placement;
    std::uint32_t chip;
    int status;
    const char* message;
  } cases[] = {
      {"a record lost its colon", ":0400100001020304E2\n0400140005060708CE\n" + hexEnd, ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: not an Intel HEX record (read as Intel HEX; --format raw takes the file as raw bytes)"},
      {"a merge marker among the records", ":0400100001020304E2\n<<<<<<< HEAD\n" + hexEnd, ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: not an Intel HEX record"},
      {"an S-record lost its S", "S107001001020304DE\n107001401020304DA\nS9030000FC\n", ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: not an S-record"},
      {"a comment line before the records", "; made by asm48\n:0400000001020304F2\n" + hexEnd, ImageFormat::Guess, {},
       CHIP, EXIT_BAD_IMAGE, "fw.hex: 1: not an Intel HEX record (read as Intel HEX; --format raw"},
      {"named HEX but damaged: no hint at raw", "junk\n" + hexEnd, ImageFormat::IntelHex, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: 1: not an Intel HEX record"},
      {"HEX without its end record", ":0400100001020304E2\n", ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: no end record: the file may be cut short"},
      {"S-record without its termination", "S107001001020304DE\n", ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: no end record: the file may be cut short"},
      {"a record after the end record", hexEnd + ":0400100001020304E2\n", ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: a record after the end record"},
      {"overlapping records that differ", ":0400100001020304E2\n:01001200AA43\n" + hexEnd, ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: address 0x012 given 0x03 by an earlier record and 0xaa here"},
      {"only the end record", hexEnd, ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE, "fw.hex holds no data"},
      {"empty raw file", "", ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE, "fw.hex is empty: it fills no location"},
      {"HEX read as S-records", ":0400100001020304E2\n" + hexEnd, ImageFormat::SRecord, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: holds no S-records"},
      {"bad checksum", ":0400100001020304E2\n:0400140005060708CF\n" + hexEnd, ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: checksum mismatch"},
      {"bad record type", ":0400100001020304E2\n:0400100701020304DB\n" + hexEnd, ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: record type 7 is not an Intel HEX record type"},
      {"truncated line", ":0400100001020304E2\n:040014000506\n", ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: 2: the record's length does not match its byte count"},
      {"S-record bad checksum", "S107001001020304DE\nS107001401020304DB\nS9030000FC\n", ImageFormat::Guess, {}, CHIP,
       EXIT_BAD_IMAGE, "fw.hex: 2: checksum mismatch"},
      {"HEX past the 8749", ":02080000AABB91\n" + hexEnd, ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: 1: address 0x800 is past the chip's last location, 0x7ff"},
      {"HEX past the 8748", ":02040000AABB95\n" + hexEnd, ImageFormat::Guess, {}, CHIP_8748_SIZE, EXIT_BAD_IMAGE,
       "address 0x400 is past the chip's last location, 0x3ff"},
      {"HEX shifted past", ":0207FE00AABB94\n" + hexEnd, ImageFormat::Guess, shiftedBy(1), CHIP, EXIT_BAD_IMAGE,
       "address 0x7ff (chip location 0x800) is past"},
      {"raw too long", std::string(CHIP + 1, '\0'), ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE,
       "fw.hex: more than 2048 bytes from 0x000 run past the chip's last location, 0x7ff"},
      {"raw from start too long", std::string(2, '\0'), ImageFormat::Raw, at(0x7FF), CHIP, EXIT_BAD_IMAGE,
       "2 bytes from 0x7ff"},
      {"--start with a HEX file", ":0400100001020304E2\n" + hexEnd, ImageFormat::Guess, at(0x100), CHIP, EXIT_USAGE,
       "--start does not go with fw.hex: its addresses are chip addresses (Intel HEX); --offset N shifts them"},
      {"--offset with a raw file", "\x01\x02", ImageFormat::Raw, shiftedBy(4), CHIP, EXIT_USAGE,
       "--offset goes with HEX and S-record images"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageLoad load = loadImage("fw.hex", c.text, c.format, c.placement, c.chip);
    EXPECT_EQ(load.status, c.status);
    EXPECT_NE(load.message.find(c.message), std::string::npos) << load.message;
  }
  EXPECT_NE(loadImage("-", "S1\n", ImageFormat::SRecord, {}, CHIP).message.find("standard input"), std::string::npos);
  // A .hex file with no whole record is damaged records; a .bin one is raw bytes.
  EXPECT_EQ(loadImage("fw.hex", ":0400100001020304E3\n", ImageFormat::Guess, {}, CHIP).status, EXIT_BAD_IMAGE);
  EXPECT_EQ(loadImage("fw.bin", ":0400100001020304E3\n", ImageFormat::Guess, {}, CHIP).status, 0);
}

TEST(ImageFormats, WrittenImagesHoldEveryLocationAndReadBack) {
  std::vector<std::uint8_t> values(300);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
  values[5] = 0;  // erased locations are written too
  for (const ImageFormat format : {ImageFormat::Raw, ImageFormat::IntelHex, ImageFormat::SRecord}) {
    SCOPED_TRACE(static_cast<int>(format));
    const ImageText made = formatImage(values, 0x100, format);
    ASSERT_EQ(made.message, "");
    const std::string& file = made.bytes;
    const ImageLoad back = loadImage("out", file, ImageFormat::Guess, format == ImageFormat::Raw ? at(0x100) : Placement{}, CHIP);
    ASSERT_EQ(back.status, 0) << back.message;
    EXPECT_EQ(back.image.first(), 0x100u);
    EXPECT_EQ(back.image.filled(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(back.image.cells[0x100 + i], values[i]) << i;
  }
  const std::string hex = formatImage({0xAB}, 0x7FF, ImageFormat::IntelHex).bytes;
  EXPECT_NE(hex.find(":0107FF00AB4E"), std::string::npos) << hex;
  EXPECT_TRUE(hex.ends_with(":00000001FF\n")) << hex;
  const std::string srec = formatImage({0xAB}, 0x7FF, ImageFormat::SRecord).bytes;
  EXPECT_NE(srec.find("S10407FFAB4A"), std::string::npos) << srec;
  EXPECT_TRUE(srec.ends_with("S9030000FC\n")) << srec;
  // Below 64 KiB, no extended address record; S2 and S3 records where asked for.
  EXPECT_EQ(hex.find(":02000004"), std::string::npos) << hex;
  const std::string s2 = formatImage({0xAB}, 0x7FF, ImageFormat::SRecord, 3).bytes;
  EXPECT_NE(s2.find("S2050007FFAB"), std::string::npos) << s2;
  EXPECT_NE(s2.find("\nS8"), std::string::npos) << s2;
  const std::string s3 = formatImage({0xAB}, 0x7FF, ImageFormat::SRecord, 4).bytes;
  EXPECT_NE(s3.find("S306000007FFAB"), std::string::npos) << s3;
  EXPECT_NE(s3.find("\nS7"), std::string::npos) << s3;
}

// Every row of the formats' table: named by its word, chosen by each of its
// extensions, recognised from what it writes, and read back to the same bytes.
TEST(ImageFormats, EveryRowRoundTrips) {
  std::vector<std::uint8_t> values(40);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(0xC0 + i);
  for (const ImageFormatRow& row : imageFormats()) {
    SCOPED_TRACE(std::string(row.option));
    EXPECT_EQ(formatNamed(row.option), &row);
    for (const std::string_view e : row.extensions) EXPECT_EQ(formatForName("fw." + std::string(e)), row.id) << e;
    const ImageText made = formatImage(values, 0x200, row.id);
    ASSERT_EQ(made.message, "");
    const std::string& file = made.bytes;
    EXPECT_EQ(recogniseFormat(file), row.id);
    const Placement placement = row.read ? Placement{} : at(0x200);
    const ImageLoad back = loadImage("fw", file, ImageFormat::Guess, placement, CHIP);
    ASSERT_EQ(back.status, 0) << back.message;
    EXPECT_EQ(back.format, row.id);
    EXPECT_EQ(back.image.first(), 0x200u);
    EXPECT_EQ(back.image.filled(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back.image.cells[0x200 + i], values[i]) << i;
  }
  EXPECT_EQ(formatNamed("elf"), nullptr);
  EXPECT_EQ(formatOptions(), "raw, ihex or srec");
}

}  // namespace
}  // namespace prog48
