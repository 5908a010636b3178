// The part in prog48-sim's socket end to end: the chip file's size names the
// part of --chip's kind, a smaller part read as a larger one repeats, the
// mask-ROM parts are read and verified but never programmed or changed, and
// a chip file that cannot hold a part of that kind is refused before anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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
using namespace std::chrono_literals;

struct Socket {
  DetachedResult run(std::vector<std::string> args) const {
    Launch l = simLaunch(dir, std::move(args));
    l.stdinFrom = "/dev/null";
    return runToEnd(l, 60s);
  }
  TempDir dir{"prog48-part"};
};

// A dump with no repeat in it: every 1,024-byte block differs from the others.
std::string dump(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<char>((i * 131 + i / 1024 * 17 + 3) & 0xFF));
  return b;
}

constexpr const char* CAUTION = "warning: the 8050 is not rated for the EPROM parts' programming voltage on EA";

// An 8050's chip file is its 4,096-byte dump: read whole, verified, and
// never changed; write and blank refused before the file is opened.
TEST(Socket, An8050IsReadAndVerifiedButNeverProgrammed) {
  Socket s;
  const std::string rom = dump(4096);
  writeFileBytes(s.dir / "rom.bin", rom);
  ASSERT_EQ(::chmod((s.dir / "rom.bin").c_str(), 0444), 0);  // read only: its part is never written

  auto r = s.run({"read", "out.bin", "--chip", "8050", "--chip-file", "rom.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "out.bin"), rom);
  EXPECT_NE(r.err.find("read 4096 locations (0x000 to 0xfff) into out.bin"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.starts_with(std::string("prog48-sim: ") + CAUTION)) << r.err;
  EXPECT_EQ(r.err.find(CAUTION), r.err.rfind(CAUTION)) << r.err;

  r = s.run({"verify", "out.bin", "--chip", "8050", "--chip-file", "rom.bin", "-q"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find(CAUTION), std::string::npos) << "the caution is shown under -q too: " << r.err;

  writeFileBytes(s.dir / "fw.bin", "\x01\x02");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"write", "fw.bin"}, {"blank"}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--chip", "8050", "--chip-file", "new.bin"});
    r = s.run(all);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << args[0];
    EXPECT_NE(r.err.find("prog48-sim: the 8050 is a mask-ROM part: it can be read, not programmed\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(s.dir / "new.bin")) << args[0];
  }
  EXPECT_EQ(readFileBytes(s.dir / "rom.bin"), rom);
}

// The classic mistakes, each answered as the real part answers: the smaller
// part decodes fewer address lines, so what lies past it repeats what it holds.
TEST(Socket, ASmallerPartReadAsALargerOneRepeats) {
  Socket s;
  const struct {
    const char* what;
    std::size_t fileBytes;  // the part in the socket
    const char* chip;       // what the run is told it is
    std::size_t read;
  } cases[] = {
      {"an 8748 read as an 8749", 1024, "8749", 2048},
      {"an 8048 read as an 8050", 1024, "8050", 4096},
      {"an 8049 read as an 8050", 2048, "8050", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rom = dump(c.fileBytes);
    writeFileBytes(s.dir / "c.bin", rom);
    const auto r = s.run({"read", "out.bin", "--chip", c.chip, "--chip-file", "c.bin", "-q"});
    ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
    const std::string out = readFileBytes(s.dir / "out.bin");
    ASSERT_EQ(out.size(), c.read);
    for (std::size_t at = 0; at < c.read; at += c.fileBytes) EXPECT_EQ(out.substr(at, c.fileBytes), rom) << at;
  }
  // Read as what it is, the 8748 gives its own kilobyte, and a write's new chip file is that size.
  writeFileBytes(s.dir / "c.bin", dump(1024));
  auto r = s.run({"read", "out.bin", "--chip", "8748", "--chip-file", "c.bin", "-q"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "out.bin"), dump(1024));
  // A larger part read as a smaller one is read only as far as the smaller goes.
  writeFileBytes(s.dir / "c.bin", dump(2048));
  r = s.run({"read", "out.bin", "--chip", "8748", "--chip-file", "c.bin", "-q"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "out.bin"), dump(1024));
}

// The classic mistake: an 8748 in the socket of a write for an 8749. The
// write stops at 0x400, whose first read saw 00 and which now answers 0x000's
// byte, before a pulse reaches an alias: the 8748 holds the image's lower
// kilobyte and nothing else, and the report says how far it got.
TEST(Socket, AWriteForAn8749StopsWhereAn8748Repeats) {
  Socket s;
  writeFileBytes(s.dir / "img2048.bin", dump(2048));
  writeFileBytes(s.dir / "c1024.bin", std::string(1024, '\0'));
  const auto r = s.run({"--fast", "write", "img2048.bin", "--chip-file", "c1024.bin", "--json"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CHIP_CHANGED)) << r.err;
  EXPECT_NE(r.err.find("write stopped: 0x400 now reads what 0x000 was given: the part in the socket may be an 8748 "
                       "(its 1,024 locations repeat above 0x3ff); nothing past 0x3ff was programmed\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "c1024.bin"), dump(1024));
  EXPECT_EQ(schemaFaults(s.dir, r.out), "") << r.out;
  const auto report = nlohmann::json::parse(r.out);
  const std::string lower = dump(1024);
  const auto zeros = std::count(lower.begin(), lower.end(), '\0');
  EXPECT_EQ(report["counts"]["programmed"], 1024 - zeros);
  EXPECT_EQ(report["changed"]["address_hex"], "0x400");
  EXPECT_EQ(report["exit"]["status"], EXIT_CHIP_CHANGED);
}

// The named part is in the socket when the file has its size, though an
// earlier row has that size too; a file of another size holds the part of
// that size in --chip's line and kind, of its version, and a note says so.
TEST(Socket, TheNamedPartWinsAndAnotherSizeKeepsItsLine) {
  Socket s;
  const struct {
    const char* chip;
    std::size_t fileBytes;
    const char* part;  // as ports names it
    bool noted;        // the part is not the one named
  } cases[] = {
      // Each UPI-41 part with a file of its size, every one the size of an MCS-48 part.
      {"8041A", 1024, "an 8041A", false},
      {"8741", 1024, "an 8741A", false},
      {"8042", 2048, "an 8042", false},
      {"8742", 2048, "an 8742", false},
      {"8041AH", 1024, "an 8041AH", false},
      {"8741AH", 1024, "an 8741AH", false},
      {"8042AH", 2048, "an 8042AH", false},
      {"8742AH", 2048, "an 8742AH", false},
      // A file of another size: the part of that size in the line, kind and version.
      {"8742", 1024, "an 8741A", true},
      {"8742AH", 1024, "an 8741AH", true},
      {"8042", 1024, "an 8041A", true},
      {"8749", 1024, "an 8748", true},
      {"8050", 2048, "an 8049", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " with " + std::to_string(c.fileBytes) + " bytes");
    writeFileBytes(s.dir / "c.bin", dump(c.fileBytes));
    auto r = s.run({"ports", "--chip", c.chip, "--chip-file", "c.bin"});
    ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
    EXPECT_NE(r.out.find(std::string("  the chip: kept in c.bin, ") + c.part + "\n"), std::string::npos) << r.out;
    r = s.run({"read", "out.bin", "--chip", c.chip, "--chip-file", "c.bin"});
    ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
    if (!c.noted) {
      EXPECT_EQ(readFileBytes(s.dir / "out.bin"), dump(c.fileBytes));
    }
    const std::string note = "chip file c.bin holds " + std::string(c.fileBytes == 1024 ? "1,024" : "2,048") +
                             " bytes: " + c.part + " in the socket, not the ";
    EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << r.err;
  }
  // No UPI-41 part has 4,096 locations: the file is refused, naming the part that has.
  writeFileBytes(s.dir / "c.bin", dump(4096));
  const auto r = s.run({"read", "out.bin", "--chip", "8742", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BAD_IMAGE)) << r.err;
  EXPECT_NE(r.err.find("c.bin: a 4,096-byte chip file holds an 8050, a mask-ROM part: --chip 8050"), std::string::npos)
      << r.err;
}

// Chip files that hold no part of --chip's kind, and the missing file of a
// mask-ROM part, are refused with their status and nothing is made or changed.
TEST(Socket, ChipFilesThatHoldNoPartOfThatKindAreRefused) {
  Socket s;
  const struct {
    std::vector<std::string> args;
    int fileBytes;  // -1: no chip file
    int status;
    const char* says;
  } cases[] = {
      {{"read", "out.bin"},
       4096,
       EXIT_BAD_IMAGE,
       "c.bin: a 4,096-byte chip file holds an 8050, a mask-ROM part: --chip 8050"},
      {{"write", "fw.bin", "--chip", "8748"}, 4096, EXIT_BAD_IMAGE, "a 4,096-byte chip file holds an 8050"},
      {{"read", "out.bin"}, 3000, EXIT_BAD_IMAGE, "chip file c.bin holds 3000 bytes, not 1024 or 2048"},
      {{"read", "out.bin", "--chip", "8049"},
       3000,
       EXIT_BAD_IMAGE,
       "chip file c.bin holds 3000 bytes, not 1024, 2048 or 4096"},
      {{"read", "out.bin", "--chip", "8049"},
       -1,
       EXIT_NO_IMAGE,
       "no chip file c.bin: a mask-ROM part holds its program: copy a dump of 2,048 bytes to make its chip file"},
      {{"verify", "fw.bin", "--chip", "8050"}, -1, EXIT_NO_IMAGE, "copy a dump of 4,096 bytes"},
      // A worn location is bounded by the part in the socket, not by --chip.
      {{"read", "out.bin", "--flaky", "0x400=1"},
       1024,
       EXIT_USAGE,
       "--flaky 0x400: past the 8748's last location, 0x3ff"},
      {{"read", "out.bin", "--weak", "0x7ff=2", "--chip", "8748"},
       -1,
       EXIT_USAGE,
       "--weak 0x7ff: past the 8748's last location, 0x3ff"},
  };
  writeFileBytes(s.dir / "fw.bin", "\x01");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    fs::remove(s.dir / "c.bin");
    if (c.fileBytes >= 0) writeFileBytes(s.dir / "c.bin", std::string(static_cast<std::size_t>(c.fileBytes), '\x11'));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--chip-file", "c.bin"});
    const auto r = s.run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A worn location refused is the command line's fault: the usage line follows it.
    if (c.status == EXIT_USAGE) {
      EXPECT_NE(r.err.find(std::string(c.says) + "\nusage: "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(s.dir / "out.bin"));
    if (c.fileBytes < 0) {
      EXPECT_FALSE(fs::exists(s.dir / "c.bin"));
    } else {
      EXPECT_EQ(readFileBytes(s.dir / "c.bin"), std::string(static_cast<std::size_t>(c.fileBytes), '\x11'));
    }
  }
}

// The UPI-41 parts through the command table: each is read and verified with
// its caution on every run; the EPROM parts are blank-checked and erased on
// the simulator but not programmed, the mask-ROM parts only read, every
// refusal said before the chip file is touched.
TEST(Socket, TheUpiPartsAreReadButNotProgrammed) {
  Socket s;
  const std::string rom = dump(2048);
  writeFileBytes(s.dir / "kbc.bin", rom);
  auto r = s.run({"read", "out.bin", "--chip", "8042", "--chip-file", "kbc.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "out.bin"), rom);
  const std::string caution = "prog48-sim: warning: the 8042 is not rated for the EPROM parts' programming voltage";
  EXPECT_TRUE(r.err.starts_with(caution)) << r.err;
  r = s.run({"verify", "out.bin", "--chip", "8042", "--chip-file", "kbc.bin", "-q"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find(caution), std::string::npos) << r.err;

  // An erased 8742AH is blank, a programmed one is erased on the simulator, and each run says its EA level.
  writeFileBytes(s.dir / "e.bin", std::string(2048, '\0'));
  r = s.run({"blank", "--chip", "8742AH", "--chip-file", "e.bin", "-q"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("prog48-sim: warning: the 8742AH is verified with 12.5 V on EA, not the 8748H's 18 V"),
            std::string::npos)
      << r.err;
  writeFileBytes(s.dir / "e.bin", rom);
  r = s.run({"erase", "--chip", "8742", "--chip-file", "e.bin", "-q"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "e.bin"), std::string(2048, '\0'));

  writeFileBytes(s.dir / "fw.bin", "\x01\x02");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"write", "fw.bin", "--chip", "8742AH"},
       "the 8742AH programs at other voltages than this adapter gives: it can be read, not programmed"},
      {{"write", "fw.bin", "--chip", "8741AH", "--dry-run"}, "the 8741AH programs at other voltages"},
      {{"write", "fw.bin", "--chip", "8741"},
       "the 8741A has no programming voltages confirmed from its data sheet against this adapter's: it can be read, "
       "not programmed"},
      {{"write", "fw.bin", "--chip", "8042"}, "the 8042 is a mask-ROM part: it can be read, not programmed"},
      {{"blank", "--chip", "8041"}, "the 8041A is a mask-ROM part"},
      {{"erase", "--chip", "8042AH"}, "the 8042AH is a mask-ROM part"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--chip-file", "new.bin"});
    r = s.run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
    EXPECT_NE(r.err.find(std::string("prog48-sim: ") + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.dir / "new.bin"));
  }
}

// --chip's help shows each part's kind and each socket note once, with the parts that carry it.
TEST(Socket, TheHelpShowsTheUpiPartsSocketNotes) {
  Socket s;
  const auto r = s.run({"read", "--help"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  for (const char* says :
       {"8741A (or 8741; 1024 locations, EPROM: read here, not programmed)",
        "8742AH (2048 locations, EPROM: read here, not programmed, a security bit)",
        "8042 (2048 locations, mask ROM: read only)",
        "8041AH, 8741AH, 8042AH, 8742AH: UPI-41: verify mode with pin 6 CS and pin 5 SS high (5 V), pin 9 A0 low "
        "(0 V), pin 11 SYNC an output (left open), EA at 12.5 V, VCC and VDD at 5 V",
        "8041A, 8741A, 8042, 8742: UPI-41: its data sheet gives no verify levels"}) {
    EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
  }
  // Each note once, not once for each of its four parts.
  std::size_t notes = 0;
  for (auto at = r.out.find("VCC and VDD at 5 V"); at != std::string::npos;
       at = r.out.find("VCC and VDD at 5 V", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 2u) << r.out;
}

// --locked sets the security bit of a part that has one: the verify mode then
// gives bytes drawn with --seed, the same at every pass, the chip file keeps
// the program, and the dump's note names the locked part first.
TEST(Socket, ALockedPartReadsAsScrambledBytes) {
  Socket s;
  const std::string rom = dump(2048);
  writeFileBytes(s.dir / "c.bin", rom);
  const auto read = [&](const char* out, const char* seed) {
    return s.run({"read", out, "--chip", "8742AH", "--chip-file", "c.bin", "--locked", "--seed", seed});
  };
  auto r = read("a.bin", "5");
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << "every pass reads the same: " << r.err;
  EXPECT_NE(r.err.find("  the bytes look random (no value more common than chance, no run of equal bytes): the "
                       "8742AH's security bit may be set"),
            std::string::npos)
      << r.err;
  const std::string a = readFileBytes(s.dir / "a.bin");
  ASSERT_EQ(a.size(), rom.size());
  EXPECT_NE(a, rom);
  ASSERT_EQ(read("b.bin", "5").status, ExitStatus::exitedWith(EXIT_DONE));
  EXPECT_EQ(readFileBytes(s.dir / "b.bin"), a) << "one seed, one scramble";
  ASSERT_EQ(read("b.bin", "6").status, ExitStatus::exitedWith(EXIT_DONE));
  EXPECT_NE(readFileBytes(s.dir / "b.bin"), a);
  // On disk the row is not known: both parts with a security bit are named.
  r = s.run({"identify", "a.bin"});
  EXPECT_NE(r.err.find("look random (no value more common than chance, no run of equal bytes): a part whose "
                       "security bit was set (8741AH or 8742AH), or a read that failed"),
            std::string::npos)
      << r.err;
  writeFileBytes(s.dir / "rom.bin", rom);
  r = s.run({"verify", "rom.bin", "--chip", "8742AH", "--chip-file", "c.bin", "--locked", "-q"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "c.bin"), rom);
  // Unlocked, the same part reads its program, with no such note.
  r = s.run({"read", "a.bin", "--chip", "8742AH", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(s.dir / "a.bin"), rom);
  EXPECT_EQ(r.err.find("look random"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace prog48
