// prog48-sim's files end to end: damaged images refused before the chip is
// touched, outputs that never destroy or replace another file, results judged
// by objcopy and srec_cat, closed standard streams, traces that cannot be
// written, and every wait ended by the interrupt signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Files : SimFolder {
  Files() : SimFolder("prog48-files") {
    // A chip with something on it, so that any write to it shows.
    for (int a = 0; a < 2048; ++a) chip.push_back(static_cast<char>(a % 7 == 0 ? 0x11 : 0));
    writeFileBytes(dir / "chip.bin", chip);
  }
  using SimFolder::run;
  static DetachedResult run(const Launch& l) { return runToEnd(l); }
  std::string chipNow() const { return readFileBytes(dir / "chip.bin"); }
  std::string chip;
};

struct Damaged : NamedCase {
  const char* file;
  std::string content;
  std::vector<std::string> args;  // after the command and the file
  int status;
  const char* says;
};

class DamagedImage : public ::testing::TestWithParam<Damaged> {};

// Refused with its status and the line, for write and verify alike, and the
// chip file is as it was.
TEST_P(DamagedImage, IsRefusedAndTheChipIsUntouched) {
  const Damaged& c = GetParam();
  Files f;
  if (!c.content.empty() || std::string(c.file) == "empty.bin") writeFileBytes(f.dir / c.file, c.content);
  for (const char* command : {"write", "verify"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, c.file, "--chip-file", "chip.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = f.run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(f.chipNow(), f.chip);
  }
}

const std::string END = ":00000001FF\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedImage,
    ::testing::Values(
        Damaged{"ARecordLostItsColon",
                "fw.hex",
                ":0400100001020304E2\n0400140005060708CE\n" + END,
                {},
                EXIT_BAD_IMAGE,
                "fw.hex: 2: not an Intel HEX record"},
        Damaged{"AMergeMarker",
                "fw.hex",
                ":0400100001020304E2\n<<<<<<< HEAD\n:0400140005060708CE\n" + END,
                {},
                EXIT_BAD_IMAGE,
                "fw.hex: 2: not an Intel HEX record"},
        Damaged{"AnSRecordLostItsS",
                "fw.s19",
                "S107001001020304DE\n107001401020304DA\nS9030000FC\n",
                {},
                EXIT_BAD_IMAGE,
                "fw.s19: 2: not an S-record"},
        Damaged{"ACountRecordThatDisagrees",
                "fw.s19",
                "S107001001020304DE\nS5030003F9\n",
                {},
                EXIT_BAD_IMAGE,
                "fw.s19: 2: the count record says 3 data records, the file holds 1: a line may be lost"},
        Damaged{"AStartRecordOfTwoBytes",
                "fw.hex",
                ":0400100001020304E2\n:020000030000FB\n" + END,
                {},
                EXIT_BAD_IMAGE,
                "fw.hex: 2: length field must be 4"},
        Damaged{"RawBytesNamedHex",
                "raw.hex",
                "\x01\x02\xff",
                {},
                EXIT_BAD_IMAGE,
                "raw.hex: holds no Intel HEX record; --format raw takes its bytes"},
        Damaged{"HexNamedSrec",
                "bad.srec",
                ":0400100001020304E2\n" + END,
                {},
                EXIT_BAD_IMAGE,
                "bad.srec: named .srec but holds Intel HEX records; --format ihex reads them"},
        Damaged{"AByteOrderMark",
                "bom.hex",
                "\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n",
                {},
                EXIT_BAD_IMAGE,
                "bom.hex: 1: begins with a UTF-8 byte-order mark"},
        Damaged{"CutShort",
                "fw.hex",
                ":0400100001020304E2\n",
                {},
                EXIT_BAD_IMAGE,
                "fw.hex: no end record: the file may be cut short"},
        Damaged{"SRecordsCutShort",
                "fw.srec",
                "S107001001020304DE\n",
                {},
                EXIT_BAD_IMAGE,
                "fw.srec: no end record: the file may be cut short"},
        Damaged{"OverlapsThatDiffer",
                "fw.hex",
                ":0400100001020304E2\n:01001200AA43\n" + END,
                {},
                EXIT_BAD_IMAGE,
                "fw.hex: 2: address 0x012 given 0x03 by an earlier record and 0xaa here"},
        Damaged{"EmptyRaw", "empty.bin", "", {}, EXIT_BAD_IMAGE, "empty.bin is empty: it fills no location"},
        Damaged{"OnlyTheEndRecord", "fw.hex", END, {}, EXIT_BAD_IMAGE, "fw.hex holds no data: it fills no location"},
        Damaged{"NoBoundOnInput", "/dev/zero", "", {}, EXIT_BAD_IMAGE, "/dev/zero: more than 4 MiB"},
        Damaged{"RawPastTheChip",
                "big.bin",
                std::string(2049, '\x01'),
                {},
                EXIT_BAD_IMAGE,
                "big.bin: more than 2048 bytes from 0x000 run past the chip's last location"},
        Damaged{"HexReadAsSRecords",
                "fw.hex",
                ":0400100001020304E2\n" + END,
                {"--format", "srec"},
                EXIT_BAD_IMAGE,
                "fw.hex: holds no S-record"},
        Damaged{"BinThatLooksLikeHexAtFirst",
                "fw.bin",
                ":0400100001020304E2\n:zz\n",
                {},
                EXIT_BAD_IMAGE,
                "fw.bin: 2: hexadecimal digit expected (read as Intel HEX; --format raw takes the file as raw bytes)"},
        Damaged{
            "StartWithAHexFile",
            "fw.hex",
            ":0400100001020304E2\n" + END,
            {"--start", "0x100"},
            EXIT_USAGE,
            "--start does not go with fw.hex: its addresses are chip addresses (Intel HEX); --offset N shifts them"},
        Damaged{"MissingFile", "none.hex", "", {}, EXIT_NO_IMAGE, "cannot read none.hex: No such file or directory"}),
    CaseName());

// Text on standard input is never programmed as its bytes: each hazard is
// refused with its reason, and records are read as records.
TEST(Images, TextOnStandardInputIsRefusedOrReadAsRecords) {
  const struct {
    const char* what;
    std::string content;
    const char* says;  // empty: read as records
  } cases[] = {
      {"every checksum wrong", ":0400100001020304E3\n:00000001FE\n",
       "standard input: 1: checksum mismatch (01 != 00) (read as Intel HEX; --format raw takes"},
      {"lone CR line ends", ":0400100001020304E2\r:00000001FF\r", "standard input: 1: end-of-line expected"},
      {"records indented", "  :0400100001020304E2\n  :00000001FF\n",
       "standard input: looks like text, not a raw image"},
      {"lower-case S-records", "s107001001020304de\ns9030000fc\n", "standard input: looks like text"},
      {"UTF-16",
       std::string("\xFF\xFE:\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "1\0"
                   "F\0"
                   "F\0",
                   24),
       "standard input: holds its records as UTF-16 text"},
      {"Intel HEX", ":0400100001020304E2\n" + END, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    writeFileBytes(f.dir / "in", c.content);
    Launch l = f.launch({"write", "-", "--chip-file", "chip.bin"});
    l.stdinFrom = f.dir / "in";
    const auto r = Files::run(l);
    if (*c.says) {
      EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BAD_IMAGE)) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(f.chipNow(), f.chip);
    } else {
      // 0x10 to 0x13 are erased on this chip and take the record's bytes.
      ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
      EXPECT_EQ(f.chipNow().substr(0x10, 4), "\x01\x02\x03\x04");
    }
  }
}

// A raw name is programmed as its bytes however printable they are; under
// another name, text that is not records is refused by write alone (it would
// be programmed), and verify and identify take it as raw bytes with a note.
// So a dump of a chip stuck at 5A, read under any name, verifies.
TEST(Images, PrintableBytesAreRawUnderARawNameAndRefusedOnlyByWrite) {
  const std::string letters = "PATCH!";  // fits 0x001 to 0x006, erased between the chip's 11s
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* file;
    std::string content;
    int status;
    const char* says;  // said once; empty: nothing about text
  } cases[] = {
      {"a one-byte .bin", {"write", "one.bin", "--start", "1"}, "one.bin", "@", 0, ""},
      {"a patch of letters in a .rom", {"write", "patch.rom", "--start", "1"}, "patch.rom", letters, 0, ""},
      {"an upper-case .RAW", {"write", "PATCH.RAW", "--start", "1"}, "PATCH.RAW", letters, 0, ""},
      {"text under a neutral name",
       {"write", "fw.dat"},
       "fw.dat",
       "; made by asm48\n:0400000001020304F2\n" + END,
       EXIT_BAD_IMAGE,
       "fw.dat: looks like text, not a raw image; --format raw programs its bytes"},
      {"letters verified under a neutral name",
       {"verify", "patch", "--start", "1"},
       "patch",
       letters,
       EXIT_DIFFERENT,
       "patch: dump looks like text; taken as raw bytes"},
      {"letters identified under a neutral name",
       {"identify", "patch"},
       "patch",
       letters,
       0,
       "  dump looks like text; taken as raw bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    writeFileBytes(f.dir / c.file, c.content);
    std::vector<std::string> args = c.args;
    if (args[0] != "identify") args.insert(args.end(), {"--chip-file", "chip.bin"});
    const auto r = f.run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    const std::string says = *c.says ? c.says : "looks like text";
    EXPECT_EQ(countOf(r.err, says), *c.says ? 1u : 0u) << r.err;
    // A write lands from 0x001 or not at all.
    const std::string expected = c.args[0] == "write" && c.status == 0
                                     ? f.chip.substr(0, 1) + c.content + f.chip.substr(1 + c.content.size())
                                     : f.chip;
    EXPECT_EQ(f.chipNow(), expected);
  }
  Files f;
  writeFileBytes(f.dir / "stuck.bin", std::string(2048, '\x5a'));
  auto r = f.run({"read", "dump", "--chip-file", "stuck.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = f.run({"verify", "dump", "--chip-file", "stuck.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(countOf(r.err, "dump: dump looks like text; taken as raw bytes"), 1u) << r.err;
}

// srec_cat's own S-records (a count record, no termination) are programmed;
// raw bytes that begin like a record's colon stay raw.
TEST(Images, SrecCatsOwnRecordsAndRawBytesAreTakenForWhatTheyAre) {
  Files f;
  writeFileBytes(f.dir / "fw.bin", "\x01\x02\x03\x04");
  ASSERT_EQ(shellOutput("cd " + f.dir.path().string() +
                        " && srec_cat fw.bin -binary -offset 0x10 -o fw.s19 && tail -n 1 fw.s19"),
            "S5030001FB\n");
  auto r = f.run({"write", "fw.s19", "--chip-file", "fresh.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(f.dir / "fresh.bin").substr(0x10, 5), std::string("\x01\x02\x03\x04\x00", 5));
  writeFileBytes(f.dir / "colon.bin", std::string(":0\x01\xff", 4));
  r = f.run({"write", "colon.bin", "--start", "0x20", "--chip-file", "fresh.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(f.dir / "fresh.bin").substr(0x20, 4), std::string(":0\x01\xff", 4));
}

// --start places a raw image; a HEX or S-record file carries its chip
// addresses, which --offset shifts. Every format written by read is judged by
// objcopy (and srec_cat), and reads back to what the chip holds.
TEST(Images, StartAndOffsetRoundTripInEveryFormat) {
  Files f;
  std::string pattern;
  for (int i = 0; i < 16; ++i) pattern.push_back(static_cast<char>(0xA0 + i));
  writeFileBytes(f.dir / "part.bin", pattern);
  auto r = f.run({"write", "part.bin", "--start", "0x100", "--chip-file", "fresh.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  const struct {
    const char* file;
    const char* objcopyFormat;
    const char* recordStart;  // every data record begins so
  } outputs[] = {{"part.hex", "ihex", ":10"},
                 {"part.s19", "srec", "S113"},
                 {"part.s28", "srec", "S214"},
                 {"part.s37", "srec", "S315"},
                 {"part.ihex", "ihex", ":10"}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.file);
    r = f.run({"read", o.file, "--start", "0x100", "--count", "16", "--chip-file", "fresh.bin"});
    ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
    const std::string text = readFileBytes(f.dir / o.file);
    EXPECT_NE(("\n" + text).find(std::string("\n") + o.recordStart), std::string::npos) << text;
    EXPECT_EQ(text.find(":02000004"), std::string::npos) << text;  // no extended address below 64 KiB
    const std::string path = (f.dir / o.file).string();
    EXPECT_EQ(shellOutput(std::string("objcopy -I ") + o.objcopyFormat + " -O binary " + path + " /dev/stdout"),
              pattern);
    EXPECT_EQ(shellOutput("srec_cat " + path + (o.objcopyFormat == std::string("ihex") ? " -intel" : " -motorola") +
                          " -offset -0x100 -o - -binary"),
              pattern);
    r = f.run({"verify", o.file, "--chip-file", "fresh.bin"});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
    EXPECT_NE(r.err.find("at all 16 locations"), std::string::npos) << r.err;
    r = f.run({"verify", o.file, "--start", "0x100", "--chip-file", "fresh.bin"});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
    r = f.run({"verify", o.file, "--offset", "0x10", "--chip-file", "fresh.bin"});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  }
  r = f.run({"read", "back.bin", "--start", "0x100", "--count", "16", "--chip-file", "fresh.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(f.dir / "back.bin"), pattern);
  r = f.run({"verify", "back.bin", "--start", "0x100", "--chip-file", "fresh.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = f.run({"verify", "back.bin", "--offset", "0x100", "--chip-file", "fresh.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
}

struct SameFile : NamedCase {
  std::vector<std::string> args;
  std::vector<const char*> existing;  // made before the run (2,048 bytes each)
};

class OneFileTwice : public ::testing::TestWithParam<SameFile> {};

// Named twice, a file is refused before anything is opened for writing.
TEST_P(OneFileTwice, IsRefusedAndLeftAsItWas) {
  const SameFile& c = GetParam();
  Files f;
  const std::string before(2048, '\x42');
  for (const char* name : c.existing) writeFileBytes(f.dir / name, before);
  const auto r = f.run(c.args);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
  for (const char* name : c.existing) EXPECT_EQ(readFileBytes(f.dir / name), before) << name;
  if (c.existing.empty()) {
    EXPECT_FALSE(fs::exists(f.dir / "k.hex"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneFileTwice,
    ::testing::Values(SameFile{"ImageAsTrace", {"write", "img.bin", "--trace", "img.bin"}, {"img.bin"}},
                      SameFile{"OutputAsChipFile", {"read", "k.bin", "--chip-file", "k.bin"}, {"k.bin"}},
                      SameFile{"NewOutputAsChipFile", {"read", "k.hex", "--chip-file", "k.hex"}, {}},
                      SameFile{"TraceAsChipFile", {"blank", "--trace", "k.bin", "--chip-file", "k.bin"}, {"k.bin"}},
                      SameFile{"TheSamePathSpelledTwoWays", {"read", "./k.bin", "--chip-file", "k.bin"}, {"k.bin"}},
                      SameFile{"TheMenuTooTraceAsChipFile", {"--trace", "k.bin", "--chip-file", "k.bin"}, {"k.bin"}}),
    CaseName());

struct StreamRole : NamedCase {
  std::vector<std::string> args;
  const char* stdinFrom;   // a file of the folder opened read-only; "fifo" is a FIFO; empty: /dev/null
  const char* stdoutOnto;  // a file of the folder opened for writing without emptying it; empty: a pipe
  int status;
  const char* says;
};

class StandardStreamRole : public ::testing::TestWithParam<StreamRole> {};

// Every regular file of the folder with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = entry.is_regular_file() ? readFileBytes(entry.path()) : "(not a file)";
  }
  return files;
}

// "-" is the file its descriptor is: named again under another name (or as
// /dev/stdin, /dev/stdout) it is refused before anything is opened for
// writing, whether it is a regular file, a pipe or a FIFO; a character device
// is no file of the run's. A run refused before it starts leaves every file
// of the folder as it was and makes none.
TEST_P(StandardStreamRole, IsComparedByWhatItsDescriptorIs) {
  const StreamRole& c = GetParam();
  Files f;
  writeFileBytes(f.dir / "img.bin", "\x01\x02\x03");
  writeFileBytes(f.dir / "out.bin", "kept");
  ASSERT_EQ(::mkfifo((f.dir / "fifo").c_str(), 0600), 0);
  const auto before = filesIn(f.dir.path());
  Launch l = f.launch(c.args);
  int in = -1, out = -1;
  if (std::string(c.stdinFrom) == "fifo") {
    in = ::open((f.dir / "fifo").c_str(), O_RDWR);  // open for both, so neither end waits
  } else if (*c.stdinFrom) {
    in = ::open((f.dir / c.stdinFrom).c_str(), O_RDONLY);
  } else {
    in = ::open("/dev/null", O_RDONLY);
  }
  ASSERT_GE(in, 0);
  l.stdinFd = in;
  if (*c.stdoutOnto) {
    out = ::open(std::string(c.stdoutOnto).starts_with("/") ? c.stdoutOnto : (f.dir / c.stdoutOnto).c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    l.stdoutFd = out;
  }
  const auto r = Files::run(l);
  for (int fd : {in, out}) {
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(filesIn(f.dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardStreamRole,
    ::testing::Values(StreamRole{"OutputOntoTheChipFile",
                                 {"read", "-", "--count", "8", "--chip-file", "chip.bin"},
                                 "",
                                 "chip.bin",
                                 EXIT_USAGE,
                                 "the output (standard output) and the chip file (chip.bin) are one file"},
                      StreamRole{"ImageFromTheChipFile",
                                 {"write", "-", "--chip-file", "chip.bin"},
                                 "chip.bin",
                                 "",
                                 EXIT_USAGE,
                                 "the image (standard input) and the chip file (chip.bin) are one file"},
                      StreamRole{"TraceOverTheImage",
                                 {"write", "-", "--trace", "img.bin", "--chip-file", "chip.bin"},
                                 "img.bin",
                                 "",
                                 EXIT_USAGE,
                                 "the image (standard input) and the trace (img.bin) are one file"},
                      StreamRole{"TraceOnDevStdin",
                                 {"verify", "-", "--trace", "/dev/stdin", "--chip-file", "chip.bin"},
                                 "img.bin",
                                 "",
                                 EXIT_USAGE,
                                 "the image (standard input) and the trace (/dev/stdin) are one file"},
                      StreamRole{"TraceOnDevStdoutAFile",
                                 {"read", "-", "--trace", "/dev/stdout", "--chip-file", "chip.bin"},
                                 "",
                                 "out.bin",
                                 EXIT_USAGE,
                                 "the output (standard output) and the trace (/dev/stdout) are one file"},
                      StreamRole{"TraceOnDevStdoutAPipe",
                                 {"read", "-", "--trace", "/dev/stdout", "--chip-file", "chip.bin"},
                                 "",
                                 "",
                                 EXIT_USAGE,
                                 "the output (standard output) and the trace (/dev/stdout) are one file"},
                      StreamRole{"TraceIntoTheImagesFifo",
                                 {"write", "-", "--trace", "fifo", "--chip-file", "chip.bin"},
                                 "fifo",
                                 "",
                                 EXIT_USAGE,
                                 "the image (standard input) and the trace (fifo) are one file"},
                      StreamRole{"TraceAsStandardOutput",
                                 {"blank", "--trace", "-", "--chip-file", "chip.bin"},
                                 "",
                                 "",
                                 EXIT_USAGE,
                                 "--trace -: the trace is a file, not standard output"},
                      StreamRole{"DevNullTwiceIsNoConflict",
                                 {"read", "-", "--count", "4", "--trace", "/dev/null", "--chip-file", "chip.bin"},
                                 "",
                                 "/dev/null",
                                 EXIT_DONE,
                                 "read 4 locations"},
                      // The commands that never reach the port keep the rule too.
                      StreamRole{"IdentifysReportOntoTheDump",
                                 {"identify", "out.bin", "--json"},
                                 "",
                                 "out.bin",
                                 EXIT_USAGE,
                                 "a dump (out.bin) and the --json report (standard output) are one file"},
                      StreamRole{"IdentifysReportOntoTheList",
                                 {"identify", "img.bin", "--dat", "out.bin", "--json"},
                                 "",
                                 "out.bin",
                                 EXIT_USAGE,
                                 "the --json report (standard output) and a --dat list (out.bin) are one file"},
                      StreamRole{"IdentifysDumpFromStandardInputAndByName",
                                 {"identify", "-", "img.bin"},
                                 "img.bin",
                                 "",
                                 EXIT_USAGE,
                                 "a dump (standard input) and a dump (img.bin) are one file"},
                      StreamRole{"ErasesReportOntoTheChipFile",
                                 {"erase", "--chip-file", "chip.bin", "--json"},
                                 "",
                                 "chip.bin",
                                 EXIT_USAGE,
                                 "the --json report (standard output) and the chip file (chip.bin) are one file"},
                      StreamRole{"PortsReportOntoTheChipFile",
                                 {"ports", "--chip-file", "chip.bin", "--json"},
                                 "",
                                 "chip.bin",
                                 EXIT_USAGE,
                                 "the --json report (standard output) and the chip file (chip.bin) are one file"},
                      StreamRole{"PortsListingOntoTheChipFile",
                                 {"ports", "--chip-file", "chip.bin"},
                                 "",
                                 "chip.bin",
                                 EXIT_USAGE,
                                 "the listing (standard output) and the chip file (chip.bin) are one file"},
                      StreamRole{"TheMenuWithoutATerminalOpensNothing",
                                 {"--trace", "out.bin", "--chip-file", "new.bin"},
                                 "",
                                 "",
                                 EXIT_NO_TERMINAL,
                                 "no controlling terminal"}),
    CaseName());

// Through a symbolic link its target is written (the link stays); a dangling
// link is refused; a replaced file keeps its mode; a file its user may not
// write is refused.
TEST(Outputs, WrittenThroughLinksWithTheirModeAndNeverAgainstTheirRights) {
  Files f;
  writeFileBytes(f.dir / "target.hex", "old");
  fs::create_symlink("target.hex", f.dir / "link.hex");
  auto r = f.run({"read", "link.hex", "--count", "4", "--chip-file", "chip.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_TRUE(fs::is_symlink(f.dir / "link.hex"));
  EXPECT_NE(readFileBytes(f.dir / "target.hex").find(":04000000"), std::string::npos);

  fs::create_symlink("missing.hex", f.dir / "dangling.hex");
  r = f.run({"read", "dangling.hex", "--count", "4", "--chip-file", "chip.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("cannot write dangling.hex: a symbolic link to a file that is not there"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(f.dir / "missing.hex"));

  writeFileBytes(f.dir / "kept.bin", "x");
  ::chmod((f.dir / "kept.bin").c_str(), 0640);
  r = f.run({"read", "kept.bin", "--count", "4", "--chip-file", "chip.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((f.dir / "kept.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // As an ordinary user: a read-only output is not replaced.
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  ::chmod(f.dir.path().c_str(), 0777);
  writeFileBytes(f.dir / "ro.bin", "keep");
  ::chmod((f.dir / "ro.bin").c_str(), 0444);
  Launch l = f.launch({"read", "ro.bin", "--count", "4"});
  l.program = copyOfProgram(l.program, f.dir.path());
  l.user = std::make_pair(nobody->pw_uid, nobody->pw_gid);
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("cannot write ro.bin: Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(readFileBytes(f.dir / "ro.bin"), "keep");

  // A file the user may write, in a folder the user may not: the folder is
  // what refuses, since the new file is made beside the old one. A trace is
  // written over in place and needs no folder.
  fs::create_directory(f.dir / "shut");
  writeFileBytes(f.dir / "shut" / "f.bin", "keep");
  writeFileBytes(f.dir / "shut" / "t.vcd", "");
  ::chmod((f.dir / "shut" / "f.bin").c_str(), 0666);
  ::chmod((f.dir / "shut" / "t.vcd").c_str(), 0666);
  ::chmod((f.dir / "shut").c_str(), 0555);
  l.args = {"read", "shut/f.bin", "--count", "4"};
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("cannot write shut/f.bin: its folder shut: Permission denied (the new file is made beside it)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFileBytes(f.dir / "shut" / "f.bin"), "keep");
  l.args = {"blank", "--count", "4", "--trace", "shut/t.vcd"};
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_TRUE(readFileBytes(f.dir / "shut" / "t.vcd").starts_with("$comment"));
  ::chmod((f.dir / "shut").c_str(), 0755);
}

// A set-user-ID root install run by an ordinary user: every command opens the
// files the user names with the user's rights alone, the commands that never
// reach the port as much as the others. A root-only dump, list or chip file is
// "Permission denied" (66) with nothing of its content told; a root-only
// folder takes no output; what a run makes belongs to the user.
TEST(Outputs, ASetUserIdInstallOpensEveryFileWithTheUsersRights) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  Files f;
  struct statvfs mount {};
  ASSERT_EQ(::statvfs(f.dir.path().c_str(), &mount), 0);
  if (mount.f_flag & ST_NOSUID) GTEST_SKIP() << "the test folder is on a nosuid mount";
  ::chmod(f.dir.path().c_str(), 0777);
  const auto rootOnly = [&](const char* name, const std::string& bytes) {
    writeFileBytes(f.dir / name, bytes);
    ::chmod((f.dir / name).c_str(), 0600);
  };
  std::string secret;
  for (int a = 0; a < 1024; ++a) secret.push_back(static_cast<char>(a * 37 + 5));
  rootOnly("secret.bin", secret);
  rootOnly("secret.xml", "<datafile><game name=\"g\"><rom name=\"r\" size=\"16\" crc=\"00000000\"/></game></datafile>");
  rootOnly("chip.bin", f.chip);
  writeFileBytes(f.dir / "mine.bin", std::string(16, '\x5A'));
  fs::create_directory(f.dir / "shut");
  ::chmod((f.dir / "shut").c_str(), 0700);
  std::map<std::string, std::string> programs;
  for (const char* built : {PROG48_SIM_PATH, PROG48_PATH}) {
    const std::string copy = copyOfProgram(built, f.dir.path());
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    programs[fs::path(built).filename().string()] = copy;
  }
  const auto as = [&](const std::string& program, std::vector<std::string> args) {
    Launch l = f.launch(std::move(args));
    l.program = programs.at(program);
    l.user = std::make_pair(nobody->pw_uid, nobody->pw_gid);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check stops the process's threads through ptrace, which a
    // process still holding a saved root (ports') may not be traced by.
    l.environment = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
#endif
    return Files::run(l);
  };
  const struct {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"prog48-sim",
       {"identify", "secret.bin", "--format", "raw"},
       EXIT_NO_IMAGE,
       "cannot read secret.bin: Permission denied"},
      {"prog48", {"identify", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied"},
      {"prog48-sim",
       {"identify", "mine.bin", "--dat", "secret.xml"},
       EXIT_NO_IMAGE,
       "cannot open secret.xml: Permission denied"},
      {"prog48-sim",
       {"ports", "--chip-file", "chip.bin"},
       EXIT_NO_IMAGE,
       "cannot open chip file chip.bin: Permission denied"},
      {"prog48-sim",
       {"erase", "--chip-file", "chip.bin"},
       EXIT_NO_IMAGE,
       "cannot open chip file chip.bin: Permission denied"},
      {"prog48-sim", {"write", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied"},
      {"prog48-sim", {"verify", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied"},
      {"prog48-sim",
       {"blank", "--chip-file", "chip.bin"},
       EXIT_NO_IMAGE,
       "cannot open chip file chip.bin: Permission denied"},
      {"prog48-sim",
       {"read", "m.bin", "--count", "16", "--dat", "secret.xml"},
       EXIT_DONE,
       "cannot open secret.xml: Permission denied"},
      {"prog48-sim", {"read", "shut/out.bin", "--count", "4"}, EXIT_CANNOT_WRITE, "shut/out.bin"},
      {"prog48-sim", {"blank", "--count", "4", "--trace", "shut/t.vcd"}, EXIT_CANNOT_WRITE, "the trace shut/t.vcd"},
      {"prog48-sim", {"blank", "--count", "4", "--map", "shut/m.svg"}, EXIT_CANNOT_WRITE, "the map shut/m.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + (" " + c.args[0] + " " + c.args[1]));
    const auto r = as(c.program, c.args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    const std::string said = r.out + r.err;  // ports' listing is on standard output
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("\"g\""), std::string::npos) << said;  // no set of the secret list named
  }
  // A root-only dump's checksums are never told, nor is the chip file touched.
  const auto r = as("prog48-sim", {"identify", "secret.bin", "--format", "raw"});
  EXPECT_EQ(r.err.find("crc32"), std::string::npos) << r.err;
  EXPECT_EQ(f.chipNow(), f.chip);
  EXPECT_TRUE(fs::is_empty(f.dir / "shut"));

  // What a run makes is the user's: the outputs, the trace, the map.
  const auto made = as("prog48-sim", {"read", "made.bin", "--count", "4", "--trace", "t.vcd", "--map", "m.svg"});
  EXPECT_EQ(made.status, ExitStatus::exitedWith(EXIT_DONE)) << made.err;
  for (const char* name : {"made.bin", "t.vcd", "m.svg", "m.bin"}) {
    struct stat st {};
    ASSERT_EQ(::stat((f.dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, nobody->pw_uid) << name;
  }

  // No list's index is read or made under set-user-ID rights, whatever the
  // environment names: the same run without them makes one.
  writeFileBytes(f.dir / "mine.xml",
                 "<datafile><game name=\"m\"><rom name=\"r\" size=\"16\" crc=\"12345678\"/>"
                 "</game></datafile>");
  fs::create_directory(f.dir / "cache");
  ::chmod((f.dir / "cache").c_str(), 0777);
  for (const bool setUserId : {true, false}) {
    Launch l = f.launch({"identify", "mine.bin", "--dat", "mine.xml"});
    l.program = setUserId ? programs.at("prog48-sim") : PROG48_SIM_PATH;
    l.user = std::make_pair(nobody->pw_uid, nobody->pw_gid);
    l.environment.emplace_back("XDG_CACHE_HOME", (f.dir / "cache").string());
    const auto listed = Files::run(l);
    EXPECT_EQ(listed.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << listed.err;
    EXPECT_EQ(fs::exists(f.dir / "cache" / "prog48"), !setUserId) << listed.err;
  }
}

// Closed standard streams get /dev/null: no file of the program's takes their
// numbers, and - on a closed one is refused.
TEST(Outputs, ClosedStandardStreamsAreNeitherReusedNorWrittenTo) {
  Files f;
  Launch l = f.launch({"blank", "--count", "4", "--trace", "t.vcd", "--chip-file", "chip.bin"});
  l.closedStreams = {0, 1, 2};
  auto r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT));
  EXPECT_TRUE(readFileBytes(f.dir / "t.vcd").starts_with("$comment")) << readFileBytes(f.dir / "t.vcd").substr(0, 80);

  l = f.launch({"read", "-", "--count", "8", "--chip-file", "chip.bin"});
  l.closedStreams = {0, 1};
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << r.err;

  l = f.launch({"write", "-", "--chip-file", "chip.bin"});
  l.closedStreams = {0};
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_NO_IMAGE)) << r.err;
  EXPECT_NE(r.err.find("standard input is closed"), std::string::npos) << r.err;
  EXPECT_EQ(f.chipNow(), f.chip);
}

// The menu started with standard output closed: R with an empty name is a
// write to a file that is not open.
TEST(Outputs, TheMenusReadToAClosedStandardOutputIsRuntimeError103) {
  Files f;
  Launch l = f.launch({});
  l.closedStreams = {1};
  PtySession s(l);
  ASSERT_TRUE(s.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << s.screen();
  s.type("R\r");
  ASSERT_TRUE(s.waitFor("starting addres")) << s.screen();
  s.type("0\r");
  ASSERT_TRUE(s.waitFor("number of bytes")) << s.screen();
  s.type("4\r");
  ASSERT_TRUE(s.waitFor("filename")) << s.screen();
  s.type("\r");
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(103));
  EXPECT_NE(s.transcript().find("Runtime error 103 at "), std::string::npos) << s.transcript();
}

// A trace that cannot be written whole is told, after the run, and the run ends with 73.
TEST(Outputs, ATraceThatCannotBeWrittenEndsWith73AndSaysWhy) {
  Files f;
  auto r = f.run({"blank", "--count", "4", "--trace", "/dev/full"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("the trace /dev/full is incomplete: No space left on device"), std::string::npos) << r.err;

  Launch l = f.launch({"blank", "--trace", "t.vcd"});
  l.limits = {{RLIMIT_FSIZE, 1024}};
  r = Files::run(l);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r.err;
  EXPECT_NE(r.err.find("the trace t.vcd is incomplete: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(f.dir / "t.vcd"), 1024u);

  // The menu: Q after a read whose trace filled the limit.
  l = f.launch({"--trace", "m.vcd"});
  l.limits = {{RLIMIT_FSIZE, 8192}};
  l.stderrTo = f.dir / "stderr";
  PtySession s(l);
  ASSERT_TRUE(s.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << s.screen();
  for (const char* keys : {"R\r", "0\r", "200\r", "out.bin\r"}) {
    s.type(keys);
    s.pump(200ms);
  }
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) {
    return t.find("reading successfull!") != std::string::npos;
  })) << s.screen();
  ASSERT_TRUE(s.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << s.screen();
  s.type("Q\r");
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(EXIT_CANNOT_WRITE));
  EXPECT_NE(readFileBytes(f.dir / "stderr").find("the trace m.vcd is incomplete: File too large"), std::string::npos)
      << readFileBytes(f.dir / "stderr");
}

struct Wait : NamedCase {
  std::vector<std::string> args;
  const char* fifo;  // made before the run; empty for none
  bool pipeIn;       // standard input is a pipe nobody writes to
  bool readerThatDoesNotRead;
  int signal;
  const char* says;
};

class Waiting : public ::testing::TestWithParam<Wait> {};

// Each wait ends soon after the signal, killed by it once a line has said what
// was interrupted; the chip file is as it was.
TEST_P(Waiting, EndsOnTheInterruptSignals) {
  const Wait& c = GetParam();
  Files f;
  writeFileBytes(f.dir / "zeros.bin", std::string(16, '\0'));  // what an erased chip holds
  if (*c.fifo) {
    ASSERT_EQ(::mkfifo((f.dir / c.fifo).c_str(), 0600), 0);
  }
  int reader = -1;
  if (c.readerThatDoesNotRead) reader = ::open((f.dir / c.fifo).c_str(), O_RDONLY | O_NONBLOCK);
  int pipeFds[2] = {-1, -1};
  Launch l = f.launch(c.args);
  l.stderrTo = f.dir / "stderr";
  l.stdoutTo = f.dir / "stdout";
  if (c.pipeIn) {
    ASSERT_EQ(::pipe(pipeFds), 0);
    l.stdinFd = pipeFds[0];
  } else {
    l.stdinFrom = "/dev/null";
  }
  PtySession s(l);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(s.waitExit(0ms)) << "ended before the signal: " << readFileBytes(f.dir / "stderr");
  s.sendSignal(c.signal);
  EXPECT_EQ(s.waitExit(2s), ExitStatus::killedBy(c.signal)) << readFileBytes(f.dir / "stderr");
  EXPECT_NE(readFileBytes(f.dir / "stderr").find(c.says), std::string::npos) << readFileBytes(f.dir / "stderr");
  EXPECT_EQ(f.chipNow(), f.chip);
  for (int fd : {reader, pipeFds[0], pipeFds[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Waiting,
                         ::testing::Values(Wait{"APipeNobodyWritesTo",
                                                {"write", "-", "--chip-file", "chip.bin"},
                                                "",
                                                true,
                                                false,
                                                SIGINT,
                                                "interrupted while reading standard input"},
                                           Wait{"AFifoWithNoWriter",
                                                {"verify", "img", "--chip-file", "chip.bin"},
                                                "img",
                                                false,
                                                false,
                                                SIGTERM,
                                                "interrupted while reading img"},
                                           Wait{"AnOutputFifoWithNoReader",
                                                {"read", "out", "--count", "4", "--chip-file", "chip.bin"},
                                                "out",
                                                false,
                                                false,
                                                SIGHUP,
                                                "interrupted"},
                                           Wait{"ATraceFifoWithNoReader",
                                                {"blank", "--trace", "t.vcd", "--chip-file", "chip.bin"},
                                                "t.vcd",
                                                false,
                                                false,
                                                SIGINT,
                                                "interrupted while the trace t.vcd waited for its reader"},
                                           Wait{"AListFifoWithNoWriterAfterARead",
                                                {"read", "out.bin", "--count", "16", "--dat", "l.xml"},
                                                "l.xml",
                                                false,
                                                false,
                                                SIGTERM,
                                                "interrupted while opening l.xml"},
                                           Wait{"AListFifoWithNoWriterAfterAVerify",
                                                {"verify", "zeros.bin", "--dat", "l.xml"},
                                                "l.xml",
                                                false,
                                                false,
                                                SIGINT,
                                                "interrupted while opening l.xml"},
                                           Wait{"AListFifoWithNoWriterForIdentify",
                                                {"identify", "zeros.bin", "--dat", "l.xml"},
                                                "l.xml",
                                                false,
                                                false,
                                                SIGTERM,
                                                "interrupted while opening l.xml"},
                                           Wait{"AMapFifoWithNoReader",
                                                {"blank", "--count", "4", "--map", "m.svg", "--chip-file", "chip.bin"},
                                                "m.svg",
                                                false,
                                                false,
                                                SIGTERM,
                                                "interrupted while the map m.svg waited for its reader"},
                                           Wait{"ATraceFifoWhoseReaderDoesNotRead",
                                                {"blank", "--trace", "t.vcd", "--chip-file", "chip.bin"},
                                                "t.vcd",
                                                false,
                                                true,
                                                SIGTERM,
                                                "interrupted"}),
                         CaseName());

// At a terminal, Ctrl-C while write waits for its image on standard input.
TEST(Waiting, CtrlCAtATerminalEndsAWriteFromStandardInput) {
  Files f;
  Launch l = f.launch({"write", "-", "--chip-file", "chip.bin"});
  PtySession s(l);
  std::this_thread::sleep_for(300ms);
  s.type("\x03");
  EXPECT_EQ(s.waitExit(2s), ExitStatus::killedBy(SIGINT)) << s.transcript();
  EXPECT_NE(s.transcript().find("interrupted while reading standard input"), std::string::npos) << s.transcript();
  EXPECT_EQ(s.transcript().find("programmed"), std::string::npos) << s.transcript();
}

// The bar fits the terminal: at 20 columns no line wraps and none is left
// behind; under TERM=dumb no escape sequence is sent.
TEST(Progress, FitsTheTerminalAndLeavesNothingBehind) {
  const struct {
    int columns;
    const char* term;
  } cases[] = {{20, "xterm"}, {80, "xterm"}, {80, "dumb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.term);
    Files f;
    writeFileBytes(f.dir / "fw.bin", std::string(12, '\xA5'));
    Launch l = f.launch({"write", "fw.bin"});
    l.columns = c.columns;
    l.environment = {{"TERM", c.term}};
    PtySession s(l);
    EXPECT_EQ(s.waitExit(30s), ExitStatus::exitedWith(0)) << s.transcript();
    const std::string& t = s.transcript();
    EXPECT_NE(t.find("write: 12 programmed"), std::string::npos) << t;
    if (std::string(c.term) == "dumb") {
      EXPECT_EQ(t.find('\x1b'), std::string::npos) << t;
    }
    // Every drawing of a bar (the pieces between carriage returns that show a
    // share) is narrower than the terminal, so none wraps.
    std::size_t from = 0, bars = 0;
    while (from < t.size()) {
      std::size_t to = t.find('\r', from);
      if (to == std::string::npos) to = t.size();
      std::string piece = t.substr(from, to - from);
      from = to + 1;
      if (const auto esc = piece.find("\x1b[K"); esc != std::string::npos) piece.erase(esc);
      while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\n')) piece.pop_back();
      if (piece.find('%') == std::string::npos) continue;
      ++bars;
      EXPECT_LT(piece.size(), std::size_t(c.columns)) << piece;
    }
    EXPECT_GT(bars, 0u) << t;
    // When it ends no bar is left on the screen.
    const auto shot = s.screen();
    for (const auto& row : shot.rows) EXPECT_EQ(row.find('%'), std::string::npos) << shot;
  }
}

}  // namespace
}  // namespace prog48
