// Images: what each format loads to, what a damaged, empty or oversized file is
// refused with, and that what is written reads back.
#include "image/image.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "adapter/chips.h"
#include "image/image_formats.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

constexpr std::uint32_t CHIP = 2048;  // an 8749's locations

Placement at(std::uint32_t start) { return {start, start != 0, 0, false}; }
Placement shiftedBy(std::uint32_t offset) { return {0, false, offset, true}; }

// One Intel HEX record: count, address, type, data and checksum.
std::string hex(int type, int address, std::string_view data = {}, int count = -1) {
  std::string bytes{static_cast<char>(count < 0 ? data.size() : count), static_cast<char>(address >> 8),
                    static_cast<char>(address), static_cast<char>(type)};
  bytes += data;
  int sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  bytes += static_cast<char>(-sum);
  std::string text = ":";
  for (const char c : bytes) text += hexText(static_cast<unsigned char>(c), 2).substr(2);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text + "\n";
}

// One S-record of the tag with an address of addressBytes bytes.
std::string srec(int tag, std::uint32_t address, std::string_view data = {}, int addressBytes = 2) {
  std::string bytes{static_cast<char>(addressBytes + data.size() + 1)};
  for (int i = addressBytes - 1; i >= 0; --i) bytes += static_cast<char>(address >> (8 * i));
  bytes += data;
  int sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  bytes += static_cast<char>(~sum);
  std::string text(1, 'S');
  text += static_cast<char>('0' + tag);
  for (const char c : bytes) text += hexText(static_cast<unsigned char>(c), 2).substr(2);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text + "\n";
}

const std::string DATA = "\x01\x02\x03\x04";
const std::string HEX_END = ":00000001FF\n";

// ascii as UTF-16 behind its byte-order mark.
std::string utf16(std::string_view ascii, bool little) {
  std::string text = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) text += little ? std::string{c, '\0'} : std::string{'\0', c};
  return text;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

// What srec_cat makes of text read as the format: the cells of a chip, or
// nothing when it refuses the file. Its hex dump shows each byte at its
// address and a hole as blanks.
std::optional<std::vector<int>> srecCatCells(const std::string& text, ImageFormat format) {
  TempDir dir("prog48-srec-cat");
  writeFile(dir.file("in"), text);
  int status = -1;
  const std::string dump =
      run("srec_cat " + dir.file("in") + (format == ImageFormat::IntelHex ? " -intel" : " -motorola") +
              " -o - -hex-dump 2>/dev/null",
          status);
  if (status != 0) return std::nullopt;
  std::vector<int> cells(CHIP, IMAGE_HOLE);
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const std::uint64_t base = std::stoull(line.substr(0, line.find(':')), nullptr, 16);
    for (std::size_t k = 0; k < 16; ++k) {
      const std::size_t column = line.find(':') + 2 + 3 * k;
      if (column + 2 > line.size() || line[column] == ' ') continue;
      if (base + k >= CHIP) return std::vector<int>{};  // past the chip: never equal to a chip's cells
      cells[base + k] = std::stoi(line.substr(column, 2), nullptr, 16);
    }
  }
  return cells;
}

// A file srec_cat writes from raw bytes, with its own options (filters, then output ones).
std::string srecCatWrites(const std::string& raw, const std::string& filters, const std::string& output) {
  TempDir dir("prog48-srec-cat");
  writeFile(dir.file("in.bin"), raw);
  int status = -1;
  const std::string text =
      run("srec_cat " + dir.file("in.bin") + " -binary " + filters + " -o - " + output + " 2>/dev/null", status);
  EXPECT_EQ(status, 0) << filters << " " << output;
  return text;
}

TEST(ImageFormats, ContentDecidesOnlyByTheWholeFirstLine) {
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    const char* refusal;     // empty: taken as the format
    bool printable = false;  // all printable: raw bytes, or text that is not records
  } contents[] = {
      {"HEX", hex(0, 0x10, DATA) + HEX_END, ImageFormat::IntelHex, ""},
      {"HEX after blank lines", "\r\n  \n" + HEX_END, ImageFormat::IntelHex, ""},
      {"HEX with every checksum wrong", ":0400100001020304E3\n:00000001FE\n", ImageFormat::IntelHex, ""},
      {"HEX behind a UTF-8 byte-order mark", "\xEF\xBB\xBF" + HEX_END, ImageFormat::IntelHex, ""},
      {"S-record", srec(1, 0x10, DATA), ImageFormat::SRecord, ""},
      {"lower-case hex digits", ":0400100001020304e2\n", ImageFormat::IntelHex, ""},
      {"lower-case S-records", "s107001001020304de\n", ImageFormat::Raw, "", true},
      {"records indented", "  " + hex(0, 0x10, DATA), ImageFormat::Raw, "", true},
      {"a record and trailing spaces", ":0400100001020304E2  \n", ImageFormat::Raw, "", true},
      {"a comment line first", "; made by asm48\n" + HEX_END, ImageFormat::Raw, "", true},
      {"text behind a UTF-8 byte-order mark", "\xEF\xBB\xBF; notes\n", ImageFormat::Raw, "", true},
      {"a short colon line", ":0400\n", ImageFormat::Raw, "", true},
      {"lone CR line ends", ":0400100001020304E2\r:00000001FF\r", ImageFormat::IntelHex, ""},
      {"UTF-16 little-endian", utf16(HEX_END, true), ImageFormat::Raw, "UTF-16 text (little-endian)"},
      {"UTF-16 big-endian S-records", utf16(srec(1, 0x10, DATA), false), ImageFormat::Raw, "UTF-16 text (big-endian)"},
      // Raw 8048 code may begin as any of these: only the whole first line tells.
      {"raw code beginning FF FE", std::string("\xFF\xFE\x3A\x01\x00", 5), ImageFormat::Raw, ""},
      {"raw code beginning as a UTF-16 colon", std::string("\xFF\xFE\x3A\x00\x01\x02", 6), ImageFormat::Raw, ""},
      {"raw code beginning as a UTF-16 S",
       std::string("\xFE\xFF\x00S\x00"
                   "1\x00\x00",
                   8),
       ImageFormat::Raw, ""},
      {"raw code beginning with a colon and digits", std::string(":0400\x01\x02\xFF", 8), ImageFormat::Raw, ""},
      {"raw code", std::string("\0\x12:", 3), ImageFormat::Raw, ""},
      {"empty", "", ImageFormat::Raw, ""},
  };
  for (const auto& c : contents) {
    SCOPED_TRACE(c.what);
    const Recognition seen = recogniseContent(c.text);
    EXPECT_EQ(seen.format, c.format);
    EXPECT_EQ(seen.text, c.printable);
    if (*c.refusal) {
      EXPECT_NE(seen.refusal.find(c.refusal), std::string::npos) << seen.refusal;
    } else {
      EXPECT_EQ(seen.refusal, "");
    }
  }
  const struct {
    const char* name;
    ImageFormat format;
    int addressBytes;
  } names[] = {
      {"fw.hex", ImageFormat::IntelHex, 2}, {"FW.IHX", ImageFormat::IntelHex, 2}, {"a.ihex", ImageFormat::IntelHex, 2},
      {"a.s19", ImageFormat::SRecord, 2},   {"a.s28", ImageFormat::SRecord, 3},   {"a.S37", ImageFormat::SRecord, 4},
      {"a.srec", ImageFormat::SRecord, 2},  {"a.mot", ImageFormat::SRecord, 2},   {"a.bin", ImageFormat::Raw, 2},
      {"a.rom", ImageFormat::Raw, 2},       {"A.RAW", ImageFormat::Raw, 2},       {"-", ImageFormat::Raw, 2},
      {"dir.hex/fw", ImageFormat::Raw, 2},  {"noext", ImageFormat::Raw, 2}};
  for (const auto& n : names) {
    EXPECT_EQ(formatForName(n.name), n.format) << n.name;
    // An S-record output named .bin still takes S1 records.
    EXPECT_EQ(srecordAddressBytes(n.name), n.addressBytes) << n.name;
  }
}

// Records judged as srec_cat judges them. Where the row's point is agreement,
// srec_cat reads the same bytes in the test: it refuses what is refused, and
// takes what is taken to the same cells. The other rows are rules srec_cat
// leaves to warnings or lets pass: a file cut short, a line that is not a
// record, anything but DOS padding after the end.
TEST(ImageFormats, RecordsAreReadAsSrecCatReadsThem) {
  const std::string s19 = srec(1, 0x10, DATA);
  const struct {
    const char* what;
    std::string text;
    ImageFormat format;
    const char* refusal;  // empty: taken
    bool agreement;       // srec_cat gives the same verdict
  } cases[] = {
      // Completeness of S-records: a termination record, or a count record that agrees.
      {"srec_cat's S-records from raw bytes (S5, no S9)", srecCatWrites(DATA, "-offset 0x10", "-motorola"),
       ImageFormat::SRecord, "", true},
      {"srec_cat's S28 with a start address",
       srecCatWrites(DATA, "-offset 0x10 -execution-start-address 0", "-motorola -address-length=3"),
       ImageFormat::SRecord, "", true},
      {"srec_cat's Intel HEX", srecCatWrites(DATA, "-offset 0x10", "-intel"), ImageFormat::IntelHex, "", true},
      {"a terminator alone", s19 + srec(9, 0), ImageFormat::SRecord, "", true},
      {"a count that agrees and a terminator", s19 + srec(5, 1) + srec(9, 0), ImageFormat::SRecord, "", true},
      {"a count that disagrees", s19 + srec(5, 3), ImageFormat::SRecord,
       "2: the count record says 3 data records, the file holds 1: a line may be lost", true},
      {"a count that disagrees before a terminator", s19 + srec(5, 0) + srec(9, 0), ImageFormat::SRecord,
       "2: the count record says 0 data records, the file holds 1", true},
      {"neither a count nor a terminator", srec(0, 0, "hdr") + s19, ImageFormat::SRecord,
       "no end record: the file may be cut short", false},
      {"a count record not last", s19 + srec(5, 1) + srec(1, 0x14, DATA), ImageFormat::SRecord, "no end record", false},
      {"Intel HEX without its end record", hex(0, 0x10, DATA), ImageFormat::IntelHex, "no end record", false},
      // Malformed records refused by libsrecord's own checks.
      {"a checksum wrong", hex(0, 0x10, DATA) + ":0400140005060708CF\n" + HEX_END, ImageFormat::IntelHex,
       "2: checksum mismatch", true},
      {"an S-record checksum wrong", s19 + "S107001401020304DB\n" + srec(9, 0), ImageFormat::SRecord,
       "2: checksum mismatch", true},
      {"a 03 record of two bytes", hex(0, 0x10, DATA) + hex(3, 0, "\0\0") + HEX_END, ImageFormat::IntelHex,
       "2: length field must be 4", true},
      {"a 05 record of two bytes", hex(0, 0x10, DATA) + hex(5, 0, "\0\0") + HEX_END, ImageFormat::IntelHex,
       "2: length field must be 4", true},
      {"a 03 record with an address", hex(0, 0x10, DATA) + hex(3, 4, std::string(4, '\0')) + HEX_END,
       ImageFormat::IntelHex, "2: address field must be zero", true},
      {"an end record with data", hex(0, 0x10, DATA) + hex(1, 0, std::string(1, '\0')), ImageFormat::IntelHex,
       "2: EOF data length field must be zero", true},
      {"a 02 record with an address", hex(0, 0x10, DATA) + hex(2, 1, std::string(2, '\0')) + HEX_END,
       ImageFormat::IntelHex, "2: address field must be zero", true},
      {"a 04 record with an address", hex(0, 0x10, DATA) + hex(4, 1, std::string(2, '\0')) + HEX_END,
       ImageFormat::IntelHex, "2: address field must be zero", true},
      {"an unknown record type", hex(0, 0x10, DATA) + hex(6, 0) + HEX_END, ImageFormat::IntelHex,
       "2: record type not recognised", true},
      {"a truncated record", hex(0, 0x10, DATA) + ":040014000506\n" + HEX_END, ImageFormat::IntelHex,
       "2: hexadecimal digit expected", true},
      {"trailing spaces", ":0400100001020304E2  \n" + HEX_END, ImageFormat::IntelHex, "1: end-of-line expected", true},
      {"lone CR line ends", ":0400100001020304E2\r:00000001FF\r", ImageFormat::IntelHex, "1: end-of-line expected",
       true},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + hex(0, 0x10, DATA) + HEX_END, ImageFormat::IntelHex,
       "1: begins with a UTF-8 byte-order mark", true},
      {"overlapping records that differ", hex(0, 0x10, DATA) + hex(0, 0x12, "\xAA") + HEX_END, ImageFormat::IntelHex,
       "2: address 0x012 given 0x03 by an earlier record and 0xaa here", true},
      // Taken as srec_cat takes them.
      {"CR LF line ends", ":0400100001020304E2\r\n\r\n:00000001FF\r\n", ImageFormat::IntelHex, "", true},
      {"lower-case hex digits", ":0400100001020304e2\n" + HEX_END, ImageFormat::IntelHex, "", true},
      {"an identical overlap", hex(0, 0x10, DATA) + hex(0, 0x12, "\x03\x04") + HEX_END, ImageFormat::IntelHex, "",
       true},
      {"an empty data record", hex(0, 0x10, DATA) + hex(0, 0x40) + HEX_END, ImageFormat::IntelHex, "", true},
      {"DOS padding after the end record", hex(0, 0x10, DATA) + HEX_END + std::string("\x1A\x1A\0\0\r\n \x1A", 9),
       ImageFormat::IntelHex, "", true},
      {"DOS padding after S9", s19 + srec(9, 0) + std::string("\x1A\0\n\x1A", 4), ImageFormat::SRecord, "", true},
      {"S2 records and S8", srec(2, 0x10, DATA, 3) + srec(8, 0, {}, 3), ImageFormat::SRecord, "", true},
      // Stricter than srec_cat, which warns or ignores.
      {"a record lost its colon", hex(0, 0x10, DATA) + "0400140005060708CE\n" + HEX_END, ImageFormat::IntelHex,
       "2: not an Intel HEX record", false},
      {"a merge marker", hex(0, 0x10, DATA) + "<<<<<<< HEAD\n" + HEX_END, ImageFormat::IntelHex,
       "2: not an Intel HEX record", false},
      {"an S-record lost its S", s19 + "107001401020304DA\n" + srec(9, 0), ImageFormat::SRecord, "2: not an S-record",
       false},
      {"text after the end record", hex(0, 0x10, DATA) + HEX_END + "\x1A" + "junk\n", ImageFormat::IntelHex,
       "3: after the end record only Ctrl-Z, NUL and white space may follow", false},
      {"a record after the end record", HEX_END + hex(0, 0x10, DATA), ImageFormat::IntelHex,
       "2: a record after the end record", false},
      {"data after S9", srec(9, 0) + s19, ImageFormat::SRecord, "2: a record after the end record", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageLoad load =
        loadImage(c.format == ImageFormat::IntelHex ? "fw.hex" : "fw.s19", c.text, ImageFormat::Guess, {}, CHIP);
    if (*c.refusal) {
      EXPECT_EQ(load.status, EXIT_BAD_IMAGE);
      EXPECT_NE(load.message.find(c.refusal), std::string::npos) << load.message;
      EXPECT_EQ(load.message.find("--format raw"), std::string::npos) << load.message;
    } else {
      ASSERT_EQ(load.status, 0) << load.message;
      EXPECT_EQ(load.image.filled(), 4u);
      EXPECT_EQ(load.image.cells[0x10], 1);
      EXPECT_EQ(load.image.cells[0x13], 4);
    }
    if (!c.agreement) continue;
    const auto theirs = srecCatCells(c.text, c.format);
    if (*c.refusal) {
      EXPECT_FALSE(theirs) << "srec_cat takes it";
    } else {
      ASSERT_TRUE(theirs) << "srec_cat refuses it";
      EXPECT_EQ(*theirs, load.image.cells);
    }
  }
}

// A records name decides outright; a raw name takes its bytes unless they are
// records; other names and standard input go by the content, and only there
// is raw named as what may have been meant. Text that is not records is
// refused only where it would be programmed, and noted elsewhere.
TEST(ImageFormats, ANameDecidesAndTheHintAtRawOnlyWhereRawCouldBeMeant) {
  const std::string wrong = ":0400100001020304E3\n:00000001FE\n";
  const std::string noted = "dump looks like text; taken as raw bytes";
  const struct {
    const char* name;
    std::string text;
    ImageFormat format;
    const char* says;  // empty: taken
    TextContent content = TextContent::Refused;
    std::string note = "";
  } cases[] = {
      {"raw.hex", std::string("\x01\x02\xFF", 3), ImageFormat::Guess,
       "raw.hex: holds no Intel HEX record; --format raw takes its bytes"},
      {"bad.srec", hex(0, 0x10, DATA) + HEX_END, ImageFormat::Guess,
       "bad.srec: named .srec but holds Intel HEX records; --format ihex reads them"},
      {"fw.mot", "hello\n", ImageFormat::Guess, "fw.mot: holds no S-record; --format raw takes its bytes"},
      {"fw.srec", srec(1, 0x10, DATA), ImageFormat::Guess, "fw.srec: no end record: the file may be cut short"},
      {"fw.hex", hex(0, 0x10, DATA) + HEX_END, ImageFormat::SRecord, "fw.hex: holds no S-record"},
      {"fw.bin", wrong, ImageFormat::Guess,
       "fw.bin: 1: checksum mismatch (01 != 00) (read as Intel HEX; --format raw takes the file as raw bytes)"},
      {"fw.img", srec(1, 0x10, DATA), ImageFormat::Guess, "fw.img: no end record: the file may be cut short (read as"},
      {"-", "s107001001020304de\ns9030000fc\n", ImageFormat::Guess,
       "standard input: looks like text, not a raw image; --format raw programs its bytes"},
      {"-", utf16(HEX_END, true), ImageFormat::Guess, "standard input: holds its records as UTF-16 text"},
      {"fw.hex", utf16(HEX_END, true), ImageFormat::Guess, "fw.hex: holds its records as UTF-16 text"},
      {"-", hex(0, 0x10, DATA) + HEX_END, ImageFormat::Guess, ""},
      {"fw.bin", srec(1, 0x10, DATA) + srec(9, 0), ImageFormat::Guess, ""},
      {"fw.bin", "\x01\x02\x03", ImageFormat::Guess, ""},
      {"fw.txt", "hello\n", ImageFormat::Raw, ""},
      {"fw.hex", std::string("\x01\x02", 2), ImageFormat::Raw, ""},
      // A raw name is raw, however printable: a one-byte patch, a stuck chip's dump.
      {"one.bin", "@", ImageFormat::Guess, ""},
      {"fw.rom", "hello\n", ImageFormat::Guess, ""},
      {"FW.RAW", std::string(64, 'Z'), ImageFormat::Guess, ""},
      {"fw.bin", std::string(64, 'Z'), ImageFormat::Guess, "", TextContent::TakenAsRaw},
      {"fw.rom", utf16(HEX_END, true), ImageFormat::Guess, "fw.rom: holds its records as UTF-16 text"},
      {"fw.dat", std::string(64, 'Z'), ImageFormat::Guess, "fw.dat: looks like text, not a raw image"},
      {"fw.dat", std::string(64, 'Z'), ImageFormat::Guess, "", TextContent::TakenAsRaw, noted},
      {"-", "@", ImageFormat::Guess, "", TextContent::TakenAsRaw, noted},
      {"-", hex(0, 0x10, DATA) + HEX_END, ImageFormat::Guess, "", TextContent::TakenAsRaw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.says);
    const ImageLoad load =
        loadImage(c.name, c.text, c.format, c.format == ImageFormat::Raw ? at(0) : Placement{}, CHIP, c.content);
    if (*c.says) {
      EXPECT_EQ(load.status, EXIT_BAD_IMAGE);
      EXPECT_NE(load.message.find(c.says), std::string::npos) << load.message;
      EXPECT_EQ(load.message.find("--format raw", load.message.find("--format raw") + 1), std::string::npos)
          << load.message;
    } else {
      EXPECT_EQ(load.status, 0) << load.message;
      EXPECT_EQ(load.note, c.note);
      if (load.format == ImageFormat::Raw) {
        EXPECT_EQ(load.image.filled(), c.text.size());
        EXPECT_EQ(load.image.cells[0], static_cast<std::uint8_t>(c.text[0]));
      }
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
  const ImageLoad whole = loadImage("fw.bin", std::string(CHIP, '\xa5'), ImageFormat::Guess, {}, CHIP);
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
      {"a comment line before the records",
       "; made by asm48\n:0400000001020304F2\n" + hexEnd,
       ImageFormat::Guess,
       {},
       CHIP,
       EXIT_BAD_IMAGE,
       "fw.hex: 1: not an Intel HEX record"},
      {"named HEX but damaged: no hint at raw",
       "junk\n" + hexEnd,
       ImageFormat::IntelHex,
       {},
       CHIP,
       EXIT_BAD_IMAGE,
       "fw.hex: 1: not an Intel HEX record"},
      {"only the end record", hexEnd, ImageFormat::Guess, {}, CHIP, EXIT_BAD_IMAGE, "fw.hex holds no data"},
      {"empty raw file", "", ImageFormat::Raw, {}, CHIP, EXIT_BAD_IMAGE, "fw.hex is empty: it fills no location"},
      {"HEX past the 8749",
       ":02080000AABB91\n" + hexEnd,
       ImageFormat::Guess,
       {},
       CHIP,
       EXIT_BAD_IMAGE,
       "fw.hex: 1: address 0x800 is past the chip's last location, 0x7ff"},
      {"HEX past the 8748",
       ":02040000AABB95\n" + hexEnd,
       ImageFormat::Guess,
       {},
       1024,
       EXIT_BAD_IMAGE,
       "address 0x400 is past the chip's last location, 0x3ff"},
      {"HEX shifted past", ":0207FE00AABB94\n" + hexEnd, ImageFormat::Guess, shiftedBy(1), CHIP, EXIT_BAD_IMAGE,
       "fw.hex: 1: address 0x7ff plus --offset 0x001 is past the chip's last location, 0x7ff"},
      {"past 32 bits shifted", ":02000004FFFFFC\n:08FFF8000102030405060708DD\n" + hexEnd, ImageFormat::Guess,
       shiftedBy(8), CHIP, EXIT_BAD_IMAGE, "fw.hex: 2: address 0xfffffff8 plus --offset 0x008 is past"},
      {"raw too long",
       std::string(CHIP + 1, '\0'),
       ImageFormat::Raw,
       {},
       CHIP,
       EXIT_BAD_IMAGE,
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
  EXPECT_EQ(loadImage("fw.hex", ":02080000AABB91\n" + hexEnd, ImageFormat::Guess, shiftedBy(8), CHIP)
                .message.find("chip location"),
            std::string::npos);
  EXPECT_NE(loadImage("-", "S1\n", ImageFormat::SRecord, {}, CHIP).message.find("standard input"), std::string::npos);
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
    const ImageLoad back =
        loadImage("out", file, ImageFormat::Guess, format == ImageFormat::Raw ? at(0x100) : Placement{}, CHIP);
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
// extensions, and read back to the same bytes from what it writes, under a
// neutral name (by the content: a records row is recognised, any other is raw)
// and under each of its extensions (with the address size that one gives).
TEST(ImageFormats, EveryRowRoundTrips) {
  std::vector<std::uint8_t> values(40);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(0xC0 + i);
  for (const ImageFormatRow& row : imageFormats()) {
    EXPECT_EQ(formatNamed(row.option), &row);
    std::vector<std::string> names = {"fw"};
    for (const FormatExtension& e : row.extensions) {
      EXPECT_EQ(formatForName("fw." + std::string(e.name)), row.id) << e.name;
      names.push_back("fw." + std::string(e.name));
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(row.option) + " " + name);
      const ImageText made = formatImage(values, 0x200, row.id, srecordAddressBytes(name));
      ASSERT_EQ(made.message, "");
      const Placement placement = row.syntax ? Placement{} : at(0x200);
      const ImageLoad back = loadImage(name, made.bytes, ImageFormat::Guess, placement, CHIP);
      ASSERT_EQ(back.status, 0) << back.message;
      EXPECT_EQ(back.format, row.syntax ? row.id : ImageFormat::Raw);
      EXPECT_EQ(back.image.first(), 0x200u);
      EXPECT_EQ(back.image.filled(), values.size());
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back.image.cells[0x200 + i], values[i]) << i;
    }
  }
  EXPECT_EQ(formatNamed("elf"), nullptr);
  EXPECT_EQ(formatOptions(), "raw, ihex or srec");
}

}  // namespace
}  // namespace prog48
