// The --json report end to end: each command's report, on success and on each
// kind of failure, judged against docs/report.schema.json by Python's
// jsonschema and read for the facts the run found; the refusals that print no
// report; and --verbose's per-location lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "report_schema.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A chip file of 2,048 bytes: erased, with bytes at the start.
std::string chipWith(const std::string& start) {
  // Zero is the erased value here. The replace takes out as many bytes as it puts in, so the chip
  // keeps its 2,048 bytes for any start up to that length, and an empty start leaves it wholly
  // erased.
  std::string chip(2048, '\0');
  chip.replace(0, start.size(), start);
  return chip;
}

std::uint32_t crcOf(const std::string& bytes) {
  // zlib returns its CRC in a type that may be wider than 32 bits, so it is narrowed to match
  // hex8. Expected checksums are worked out here from the bytes, not copied from a run.
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string hex8(std::uint32_t value) {
  // Eight digits and the closing NUL. Leading zeros are kept, so 0x1f becomes 0000001f.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// One run of the program and what its report must say. The parameterised test below lays out the
// files, runs the command, checks exit status and schema, and only then calls judge.
struct ReportCase {
  // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string chip;  // the chip file c.chp; empty: none
  std::vector<std::pair<std::string, std::string>> files;
  // The command must come first: the test compares the first argument with the report's command,
  // and reads it without checking for an empty list.
  std::vector<std::string> args;
  int status;
  // Gets a const report, where [] cannot add a missing key and must not be used to look for one.
  // Where a key should be absent, the judges ask contains instead.
  std::function<void(const json&)> judge;
  const char* program = PROG48_SIM_PATH;
};

// Whether a line of that kind said text.
bool said(const json& report, const std::string& kind, const std::string& text) {
  for (const json& line : report["lines"]) {
    // The kind must match exactly, the text only in part, so a case can name the telling words and
    // leave the rest of the message free.
    if (line["kind"] == kind && line["text"].get<std::string>().find(text) != std::string::npos) return true;
  }
  return false;
}

// The length is given because the literal starts with NULs and would otherwise end up empty. The
// first four bytes equal an erased location and the last four do not, which gives a write both
// something to skip and something to program. It must stay above the table, whose entries copy it
// during initialisation.
const std::string IMAGE = std::string("\0\0\0\0\x11\x22\x33\x44", 8);

const ReportCase REPORT_CASES[] = {
    {"ReadItsRangeFormatAndChecksums",
     chipWith(std::string(64, '\x5A')),
     {},
     {"read", "out.hex", "--start", "0x10", "--count", "32"},
     EXIT_DONE,
     [](const json& r) {
       // The last location is inclusive: 16 + 32 - 1 = 47, or 0x02f.
       EXPECT_EQ(r["range"],
                 json({{"start", 16}, {"start_hex", "0x010"}, {"count", 32}, {"last", 47}, {"last_hex", "0x02f"}}));
       EXPECT_EQ(r["image"]["format"], "ihex");
       // The checksum covers the 32 bytes read, not the whole chip. Locations 16 to 47 all lie
       // within the 64 bytes set to 0x5A.
       EXPECT_EQ(r["checksums"]["crc32"], hex8(crcOf(std::string(32, '\x5A'))));
       EXPECT_EQ(r["counts"]["locations"], 32);
       EXPECT_TRUE(said(r, "note", "read 32 locations (0x010 to 0x02f) into out.hex"));
       EXPECT_FALSE(r.contains("dumps"));  // too few locations to judge
     }},
    {"ReadUnstableWithEachPassValues",
     "",
     {},
     {"read", "out.bin", "--count", "64", "--flaky", "0x21=0xff", "--seed", "7", "--passes", "5"},
     EXIT_UNSTABLE,
     [](const json& r) {
       // Stops the judge before it indexes an empty list. Only location 0x21 was made flaky, so
       // exactly one entry is due.
       ASSERT_EQ(r["unstable"].size(), 1u) << r.dump();
       EXPECT_EQ(r["unstable"][0]["address"], 0x21);
       EXPECT_EQ(r["unstable"][0]["address_hex"], "0x021");
       EXPECT_EQ(r["unstable"][0]["passes"].size(), 5u);
       EXPECT_EQ(r["passes"], 5);
     }},
    {"ReadIntoAFolderThatIsNot",
     "",
     {},
     {"read", "none/out.bin"},
     EXIT_CANNOT_WRITE,
     [](const json& r) { EXPECT_TRUE(said(r, "error", "cannot write none/out.bin")); }},
    {"WriteCountsPulsesAndSkippedRuns",
     "",
     {{"fw.bin", IMAGE}},
     {"write", "fw.bin"},
     EXIT_DONE,
     [](const json& r) {
       // The chip starts erased, so the image's four zero bytes are already held and its other
       // four need pulses.
       EXPECT_EQ(r["counts"]["programmed"], 4);
       EXPECT_EQ(r["counts"]["skipped"], 4);
       EXPECT_EQ(r["counts"]["failed"], 0);
       EXPECT_EQ(r["skipped_ranges"], json::parse(R"([{"first":0,"first_hex":"0x000","last":3,"last_hex":"0x003"}])"));
       const json& pulses = r["pulses"];
       ASSERT_EQ(pulses["locations"].size(), 4u);
       // Skipped locations have no entry in the pulse list, so its first entry is address 4, not
       // 0.
       EXPECT_EQ(pulses["locations"][0]["address"], 4);
       // One pulse each to take the byte, and three times as many again.
       EXPECT_EQ(pulses["total"], 16);
       // Only the pulses up to the one that made the byte take count here. That is why the median
       // is 1 while the total is 4 x (1 + 3) = 16.
       EXPECT_EQ(pulses["verify_phase"], json({{"fewest", 1}, {"median", 1}, {"most", 1}, {"more_than_one", 0}}));
       EXPECT_EQ(pulses["long"], json::array());
       EXPECT_EQ(pulses["simulated_time"], false);
       EXPECT_EQ(r["image"]["first"], 0);
       EXPECT_EQ(r["image"]["last_hex"], "0x007");
       EXPECT_EQ(r["checksums"]["crc32"], hex8(crcOf(IMAGE)));
     }},
    {"WriteDryRunCountsWhatItWouldDo",
     "",
     {{"fw.bin", IMAGE}},
     {"write", "fw.bin", "--dry-run"},
     EXIT_DONE,
     [](const json& r) {
       EXPECT_EQ(r["counts"]["would_program"], 4);
       EXPECT_EQ(r["counts"]["would_skip"], 4);
       EXPECT_FALSE(r.contains("pulses"));
     }},
    {"WriteRefusedOverBitsTheImageLacks",
     chipWith("\xF0"),
     {{"fw.bin", "\x0F"}},
     {"write", "fw.bin"},
     EXIT_CHIP_CONFLICT,
     [](const json& r) {
       // 240 is 0xF0 and 15 is 0x0F: the chip already has its upper four bits set where the image
       // wants them clear. The write is refused as a whole, so the report has no pulses at all.
       EXPECT_EQ(r["conflicts"], json::parse(R"([{"address":0,"address_hex":"0x000","chip":240,"image":15}])"));
       EXPECT_FALSE(r.contains("pulses"));
     }},
    {"WriteOfALocationThatNeverTakes",
     "",
     {{"fw.bin", "\x01\x02"}},
     {"write", "fw.bin", "--weak", "1=0", "--fast"},
     EXIT_DIFFERENT,
     [](const json& r) {
       // Location 1 was set up never to take, so it still reads 0 where the image has 2.
       EXPECT_EQ(r["failed"],
                 json::parse(R"([{"address":1,"address_hex":"0x001","chip":0,"image":2,"not_taken":true}])"));
       // Both image bytes are non-zero, so both locations are in the list and index 1 is also
       // address 1.
       EXPECT_EQ(r["pulses"]["locations"][1]["pulses"], 50);
       EXPECT_EQ(r["pulses"]["simulated_time"], true);
       // 50 pulses given up on, 1 + 3 for the other location: 25 ms each on the simulated clock.
       EXPECT_GE(r["pulses"]["seconds"].get<double>(), 54 * 0.025);
       EXPECT_EQ(r["counts"]["failed"], 1);
     }},
    {"VerifyListsTheDifferences",
     chipWith("\x01\x02\x03"),
     {{"fw.bin", "\x01\x07\x03"}},
     {"verify", "fw.bin"},
     EXIT_DIFFERENT,
     [](const json& r) {
       EXPECT_EQ(r["differences"], json::parse(R"([{"address":1,"address_hex":"0x001","chip":2,"image":7}])"));
       EXPECT_EQ(r["counts"]["differing"], 1);
       EXPECT_FALSE(r.contains("checksums"));
     }},
    {"VerifyOfAnImageThatIsNot",
     "",
     {},
     {"verify", "missing.bin"},
     EXIT_NO_IMAGE,
     [](const json& r) { EXPECT_EQ(r["file"], "missing.bin"); }},
    {"VerifyOfAMalformedHexImage",
     "",
     {{"fw.hex", ":0100000001FF\n"}},
     {"verify", "fw.hex"},
     EXIT_BAD_IMAGE,
     [](const json& r) { EXPECT_EQ(r["lines"][0]["kind"], "error"); }},
    {"BlankOfAChipFileOfTheWrongSize",
     std::string(100, '\0'),
     {},
     {"blank"},
     EXIT_BAD_IMAGE,
     [](const json& r) { EXPECT_TRUE(said(r, "error", "c.chp")); }},
    {"BlankCountsWhatIsLeft",
     chipWith(std::string("\x00\x81\x00\x10", 4)),
     {},
     {"blank", "--count", "16"},
     EXIT_DIFFERENT,
     [](const json& r) {
       // Of the bytes 00 81 00 10, those at 1 and 3 are programmed. 0x81 has two bits set and 0x10
       // has one, hence three programmed bits.
       EXPECT_EQ(r["programmed"].size(), 2u);
       EXPECT_EQ(r["programmed"][1]["address_hex"], "0x003");
       EXPECT_EQ(r["counts"]["programmed"], 2);
       EXPECT_EQ(r["counts"]["programmed_bits"], 3);
     }},
    {"ReadOfAWholeChipJudgesTheDump",
     "",
     {},
     {"read", "all.bin"},
     EXIT_DONE,
     [](const json& r) {
       // A read of all 2,048 locations gets a dump entry, unlike the 32-location read at the top
       // of the table.
       ASSERT_EQ(r["dumps"].size(), 1u);
       EXPECT_EQ(r["dumps"][0]["bytes"], 2048);
       EXPECT_FALSE(r["dumps"][0]["notes"].empty());  // every location one value
       EXPECT_EQ(r["dumps"][0]["checksums"], r["checksums"]);
     }},
    {"BlankOfAnErasedChip",
     "",
     {},
     {"blank", "--start", "0x7f0"},
     EXIT_DONE,
     [](const json& r) {
       // With no --count the range runs to the end of the chip: 2,048 - 0x7f0 (2,032) = 16
       // locations.
       EXPECT_EQ(r["range"]["count"], 16);
       EXPECT_EQ(r["range"]["last_hex"], "0x7ff");
     }},
    {"PortsListingInsideTheReport",
     "",
     {},
     {"ports"},
     EXIT_DONE,
     [](const json& r) {
       ASSERT_FALSE(r["listing"].empty());
       EXPECT_NE(r["listing"][0].get<std::string>().find("simulated adapter"), std::string::npos);
     }},
    {"EraseCountsTheBitsItLeaves",
     chipWith(std::string(16, '\xFF')),
     {},
     {"erase", "--partial", "5", "--seed", "2"},
     EXIT_DONE,
     [](const json& r) {
       EXPECT_EQ(r["counts"]["locations"], 2048);
       // The chip began with 16 x 8 = 128 bits set, and --partial 5 leaves five of them.
       EXPECT_EQ(r["counts"]["stray_bits"], 5);
     }},
    {"IdentifyNamesTheDumpInItsList",
     "",
     {{"dump.bin", std::string(64, '\xA5')},
      {"list.dat",
       "<datafile><game name=\"kbd\"><description>A keyboard</description><rom name=\"kbd.bin\" "
       "size=\"64\" crc=\"" +
           hex8(crcOf(std::string(64, '\xA5'))) + "\"/></game></datafile>\n"}},
     {"identify", "dump.bin", "--dat", "list.dat"},
     EXIT_DONE,
     [](const json& r) {
       ASSERT_EQ(r["dumps"].size(), 1u);
       const json& list = r["dumps"][0]["lists"][0];
       EXPECT_EQ(list["matches"][0]["set"], "kbd");
       // The list entry gives a size and a CRC but no SHA-1, so the match rests on those two.
       EXPECT_EQ(list["matches"][0]["sha1_checked"], false);
       EXPECT_EQ(r["dumps"][0]["checksums"]["crc32"], hex8(crcOf(std::string(64, '\xA5'))));
     }},
    {"IdentifyOfAListThatIsNotXml",
     "",
     {{"dump.bin", "\x01"}, {"list.dat", "<datafile><game"}},
     {"identify", "dump.bin", "--dat", "list.dat"},
     EXIT_BAD_IMAGE,
     [](const json& r) { EXPECT_TRUE(r["dumps"][0]["lists"][0].contains("refused")); }},
    {"NoPortToReach",
     "",
     {},
     {"blank", "--port", "/dev/parport-none"},
     EXIT_NO_PORT,
     [](const json& r) {
       EXPECT_EQ(r["program"], "prog48");
       EXPECT_TRUE(said(r, "error", "/dev/parport-none"));
     },
     PROG48_PATH},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, TheSchemaTakesItAndItSaysWhatTheRunFound) {
  const ReportCase& c = GetParam();
  TempDir dir("prog48-report");
  for (const auto& [name, bytes] : c.files) writeFileBytes(dir / name, bytes);
  // The run starts inside the temporary folder, so the bare file names in the table resolve there.
  Launch launch = simLaunch(dir, c.args);
  launch.program = c.program;
  launch.args.push_back("--json");
  if (launch.program == PROG48_SIM_PATH && c.args.front() != "identify") {  // identify holds no chip
    // With no chip bytes the file is still named on the command line but not created. The cases
    // that do this rely on the simulator starting from an erased chip.
    if (!c.chip.empty()) writeFileBytes(dir / "c.chp", c.chip);
    launch.args.insert(launch.args.end(), {"--chip-file", "c.chp"});
  }
  const DetachedResult r = runToEnd(launch);
  // Status, then schema, then parsing: each step stops the test, so a run that failed early shows
  // its standard error instead of a JSON parse exception.
  ASSERT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
  ASSERT_EQ(schemaFaults(dir, r.out), "") << r.out;
  const json report = json::parse(r.out);
  EXPECT_EQ(report["exit"]["status"], c.status);
  EXPECT_FALSE(report["exit"]["meaning"].get<std::string>().empty());
  EXPECT_EQ(report["command"], c.args.front());
  // Comes last because an ASSERT inside the judge returns only from the judge, not from this test.
  c.judge(report);
}

INSTANTIATE_TEST_SUITE_P(EachCommand, Report, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A chip file held by another run: 75, and the report says so.
TEST(ReportOf, ABusyChipFile) {
  TempDir dir("prog48-report");
  writeFileBytes(dir / "c.chp", chipWith(""));
  // The file must exist by now, as this open does not create it. The lock lives as long as this
  // descriptor, so it is closed only after the run has ended.
  const int held = ::open((dir / "c.chp").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const DetachedResult r = runToEnd(simLaunch(dir, {"blank", "--chip-file", "c.chp", "--json"}));
  ::close(held);
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_BUSY)) << r.err;
  ASSERT_EQ(schemaFaults(dir, r.out), "") << r.out;
  EXPECT_EQ(json::parse(r.out)["exit"]["status"], EXIT_BUSY);
}

// An interrupt mid-write: the report comes before the signal ends the run, with
// the pulses given so far and the status the caller sees.
TEST(ReportOf, AnInterruptedWrite) {
  TempDir dir("prog48-report");
  // No byte is zero, so every location needs pulses on the erased chip and nothing is skipped.
  writeFileBytes(dir / "fw.bin", std::string(64, '\xA5'));
  Launch launch = simLaunch(dir, {"write", "fw.bin", "--chip-file", "c.chp", "--json"});
  // The progress bar is watched on the terminal, so the report goes to a file of its own where the
  // two cannot mix.
  launch.stdoutTo = dir / "out.json";
  PtySession s(launch);
  // The first mark of the progress bar shows that programming is under way. A signal sent sooner
  // could end the run with no pulses to report.
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) { return t.find("write [#") != std::string::npos; }))
      << s.transcript();
  s.sendSignal(SIGTERM);
  // The process must die of the signal itself, not exit with a number, even though the report
  // states a status.
  EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(SIGTERM));
  const std::string out = readFileBytes(dir / "out.json");
  ASSERT_EQ(schemaFaults(dir, out), "") << out;
  const json report = json::parse(out);
  EXPECT_EQ(report["exit"]["status"], EXIT_TERMINATED);  // what the caller sees
  EXPECT_FALSE(report["pulses"]["locations"].empty());
  EXPECT_TRUE(said(report, "error", "interrupted after programming"));
}

// --quiet silences the summary on standard error, not the report's lines.
TEST(ReportOf, AQuietRun) {
  TempDir dir("prog48-report");
  const DetachedResult r = runToEnd(simLaunch(dir, {"read", "out.bin", "--count", "4", "-q", "--json"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(schemaFaults(dir, r.out), "") << r.out;
  EXPECT_TRUE(said(json::parse(r.out), "note", "read 4 locations"));
}

// Standard output is the report's alone, and a usage error prints none.
TEST(ReportOf, RefusalsPrintNoReport) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--json"}, "--json needs a command"},
      {{"read", "-", "--json"}, "standard output carries the report"},
      {{"verify", "fw.bin", "--trace", "/dev/stdout", "--json"}, "the trace (/dev/stdout) and the --json report"},
      {{"read", "out.bin", "--json", "--chip-file", "/dev/stdout"},
       "the --json report (standard output) and the chip file (/dev/stdout)"},
      {{"read", "out.bin", "-q", "-v", "--json"}, "--verbose and --quiet"},
      {{"ports", "--verbose"}, "--verbose does not go with ports"},
  };
  for (const auto& [args, why] : refused) {
    TempDir dir("prog48-report");
    // Written for every case though only the verify one names it, so that run cannot be refused
    // for a missing image instead.
    writeFileBytes(dir / "fw.bin", "\x01");
    const DetachedResult r = runToEnd(simLaunch(dir, args));  // standard output is a pipe
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << args[0] << r.err;
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
}

// --verbose: each programmed location's pulses and each skipped run; every
// listed location rather than the first eight; each pass's value.
TEST(Verbose, SaysPerLocationWhatTheSummaryCounts) {
  TempDir dir("prog48-report");
  // The length keeps the zero bytes. On an erased chip, 0 to 1 and 3 to 4 are runs to skip, and 2
  // and 5 need programming. Location 5 is made weak below so that it takes only at its third
  // pulse.
  writeFileBytes(dir / "fw.bin", std::string("\x00\x00\x07\x00\x00\x09", 6));
  DetachedResult r = runToEnd(simLaunch(dir, {"write", "fw.bin", "--chip-file", "c.chp", "-v", "--weak", "5=3"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  // The line breaks at both ends pin each text to a whole line, so extra words before or after it
  // would fail.
  for (const char* line :
       {"\n  0x000 to 0x001: skipped, already held\n", "\n  0x002: 1 pulse in the verify phase\n",
        "\n  0x003 to 0x004: skipped, already held\n", "\n  0x005: 3 pulses in the verify phase\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  }

  // The chip file is the one just written: 00 00 07 00 00 09, then zeros. None of its first ten
  // bytes is 0x01, so all ten locations differ. Eight are listed, 0x000 to 0x007, and two are left
  // over.
  writeFileBytes(dir / "ten.bin", std::string(10, '\x01'));
  r = runToEnd(simLaunch(dir, {"verify", "ten.bin", "--chip-file", "c.chp"}));
  EXPECT_NE(r.err.find("  0x007: chip "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("  0x008: chip "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  and 2 more\n"), std::string::npos) << r.err;
  r = runToEnd(simLaunch(dir, {"verify", "ten.bin", "--chip-file", "c.chp", "--verbose"}));
  EXPECT_NE(r.err.find("  0x009: chip 0x00, image 0x01\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("more"), std::string::npos) << r.err;

  r = runToEnd(simLaunch(
      dir, {"read", "out.bin", "--count", "8", "--flaky", "6=0x80", "--seed", "3", "--passes", "16", "-v", "--json"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_UNSTABLE)) << r.err;
  const json report = json::parse(r.out);
  std::string byPass;
  // The expected text is built from the report of the same run, so the test holds the two outputs
  // to each other without fixing which values the flaky location gives. Passes of 0 and 128 would
  // give 0x00, 0x80.
  for (const json& v : report["unstable"][0]["passes"]) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v.get<int>());
    byPass += (byPass.empty() ? "" : ", ") + std::string(text);
  }
  // The line break at the end makes sure the line stops after the last pass, with none added
  // beyond those in the report.
  EXPECT_NE(r.err.find("; pass by pass " + byPass + "\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace prog48
