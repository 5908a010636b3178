// Dumps identified end to end on prog48-sim: identify against small lists of
// each shape (MAME's machine list with its internal DOCTYPE, a datafile
// naming an external DTD, a software list), the bad-dump notes of an 8748
// read as an 8749 with its lower half identified, the statuses with several
// files, and read's --dat, which adds lines and never changes the status.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "report_schema.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Bench : SimFolder {
  Bench() : SimFolder("prog48-identify") { stdinFrom = "/dev/null"; }
  // CRC32 and SHA-1 of a file, by Python's zlib and hashlib: "crc sha1".
  std::string sums(const std::string& file) const {
    return shellOutput(
        "python3 -c 'import sys, zlib, hashlib; b = open(sys.argv[1], \"rb\").read(); "
        "print(\"%08x %s\" % (zlib.crc32(b), hashlib.sha1(b).hexdigest()), end=\"\")' " +
        (dir / file).string());
  }
};

// A made-up program with no repeat, no stuck bit and no single value.
std::string program(std::size_t n, unsigned seed) {
  std::string b;
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<char>(x >> 16));
  }
  return b;
}

// One rom element of each list's shape.
std::string rom(const std::string& name, std::size_t size, const std::string& sums, const std::string& extra = "") {
  const std::string crc = sums.substr(0, 8), sha1 = sums.substr(9);
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(size) + "\" crc=\"" + crc + "\" sha1=\"" + sha1 + "\"" +
         extra + "/>";
}

TEST(Identify, EachListShapeNamesTheSetTheRomAndItsStatus) {
  Bench b;
  writeFileBytes(b.dir / "kbd.bin", program(1024, 1));
  writeFileBytes(b.dir / "synth.bin", program(2048, 2));
  writeFileBytes(b.dir / "arcade.bin", program(1024, 3));
  const std::string kbd = b.sums("kbd.bin"), synth = b.sums("synth.bin"), arcade = b.sums("arcade.bin");
  writeFileBytes(b.dir / "mame.xml",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine+)>\n"
                 "<!ATTLIST rom status (baddump|nodump|good) \"good\">\n]>\n<mame>\n"
                 "<machine name=\"kbd\"><description>A keyboard</description>" +
                     rom("kbd.ic1", 1024, kbd, " region=\"mcu\"") +
                     "</machine>\n<machine name=\"arcade\"><description>Sound board</description>" +
                     rom("snd.u2", 1024, arcade, " region=\"audiocpu\" status=\"baddump\"") + "</machine>\n</mame>\n");
  writeFileBytes(b.dir / "dat.xml",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile SYSTEM \"http://example.invalid/datafile.dtd\">\n"
                 "<datafile><game name=\"synth\"><description>A synthesizer</description>" +
                     rom("synth.bin", 2048, synth) + "</game></datafile>\n");
  writeFileBytes(b.dir / "soft.xml",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
                 "<softwarelist name=\"kbd_mcu\"><software name=\"kbdv2\"><description>Keyboard v2</description>"
                 "<part name=\"mcu\" interface=\"i8748\"><dataarea name=\"rom\" size=\"1024\">" +
                     rom("kbd.bin", 1024, kbd) + "</dataarea></part></software></softwarelist>\n");

  auto r = b.run({"identify", "kbd.bin", "--dat", "mame.xml", "--dat", "dat.xml", "--dat", "soft.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("kbd.bin: 1024 bytes\n  crc32 " + kbd.substr(0, 8) + " sha1 " + kbd.substr(9)),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  mame.xml: the dump matches 1 entry\n    kbd \"A keyboard\": rom kbd.ic1, region mcu, good\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  dat.xml: no match; the list holds 0 entries of 1,024 bytes\n"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find(
          "  soft.xml: the dump matches 1 entry\n    kbd_mcu:kbdv2 \"Keyboard v2\": rom kbd.bin, region rom, good\n"),
      std::string::npos)
      << r.err;

  r = b.run({"identify", "synth.bin", "--dat", "dat.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("    synth \"A synthesizer\": rom synth.bin, good\n"), std::string::npos) << r.err;

  // A bad dump's entry is said, and is no good match: status 1, as for no match.
  r = b.run({"identify", "arcade.bin", "--dat", "mame.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_NE(r.err.find("rom snd.u2, region audiocpu, baddump: a known bad dump"), std::string::npos) << r.err;
}

// An 8748 read as an 8749: the notes say so, and the lower half is
// identified; as a HEX file the same bytes give the same checksums.
TEST(Identify, AnUpperHalfThatRepeatsIsNotedAndTheLowerHalfIdentified) {
  Bench b;
  const std::string lower = program(1024, 7);
  writeFileBytes(b.dir / "c.bin", lower);  // the chip file of an 8748
  writeFileBytes(b.dir / "kbd.bin", lower);
  const std::string sums = b.sums("kbd.bin");
  writeFileBytes(b.dir / "mame.xml", "<mame><machine name=\"kbd\">" + rom("kbd.ic1", 1024, sums, " region=\"mcu\"") +
                                         "</machine></mame>\n");
  auto r = b.run({"read", "dump.bin", "--chip-file", "c.bin", "--dat", "mame.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << "--dat never changes read's status: " << r.err;
  EXPECT_NE(r.err.find("the upper 1,024 locations repeat the lower: an 8748 read as 8749, or address line A10 not "
                       "reaching the chip"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  mame.xml: no match; the list holds 0 entries of 2,048 bytes\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  mame.xml: the lower half matches 1 entry\n    kbd: rom kbd.ic1, region mcu, good\n"),
            std::string::npos)
      << r.err;

  // identify takes the dump as read wrote it, and an addressed image of it too.
  r = b.run({"read", "dump.hex", "--chip-file", "c.bin", "-q"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  const std::string whole = b.sums("dump.bin");
  for (const char* file : {"dump.bin", "dump.hex"}) {
    r = b.run({"identify", file, "--dat", "mame.xml"});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << file << r.err;
    EXPECT_NE(r.err.find("  crc32 " + whole.substr(0, 8) + " sha1 " + whole.substr(9)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the lower half matches 1 entry"), std::string::npos) << r.err;
  }
}

// Several files: the highest status wins, and each is told; a list that is
// not well-formed is refused with its line and column; without --dat only
// the checksums and notes.
TEST(Identify, StatusesOfSeveralFilesAndBrokenLists) {
  Bench b;
  writeFileBytes(b.dir / "a.bin", program(512, 4));
  writeFileBytes(b.dir / "ff.bin", std::string(512, '\xFF'));
  writeFileBytes(b.dir / "broken.xml", "<mame>\n<machine name=\"x\">\n</mame>\n");
  writeFileBytes(b.dir / "roms.xml", "<?xml version=\"1.0\"?>\n<datafile><game name=\"g\">\n  " +
                                         rom("g.bin", 512, b.sums("ff.bin")) + "\n</game></datafile>\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"identify", "a.bin", "ff.bin"}, EXIT_DONE, "every location read 0xff"},
      {{"identify", "a.bin", "missing.bin"}, EXIT_NO_IMAGE, "cannot read missing.bin: No such file or directory"},
      {{"identify", "a.bin", "--dat", "broken.xml"},
       EXIT_BAD_IMAGE,
       "cannot read broken.xml as a ROM list: line 3, column 3: mismatched tag"},
      {{"identify", "a.bin", "--dat", "none.xml"}, EXIT_NO_IMAGE, "none.xml"},
      // A list that cannot be read is identify's error and read's warning: --quiet hides neither.
      {{"identify", "a.bin", "--dat", "broken.xml", "-q"}, EXIT_BAD_IMAGE, "prog48-sim: cannot read broken.xml"},
      {{"read", "o.bin", "--count", "16", "--dat", "broken.xml", "-q"},
       EXIT_DONE,
       "prog48-sim: warning: cannot read broken.xml"},
      {{"identify", "--dat", "broken.xml"}, EXIT_USAGE, "identify needs"},
      // Options stand anywhere among the files, and --dat takes one list each time.
      {{"identify", "--dat", "roms.xml", "a.bin", "ff.bin"}, EXIT_DIFFERENT, "roms.xml: the dump matches 1 entry"},
      {{"identify", "ff.bin", "--dat", "roms.xml", "roms.xml"}, EXIT_USAGE, "are one file"},
      {{"identify", "ff.bin", "--dat", "broken.xml", "roms.xml"},
       EXIT_BAD_IMAGE,
       "dump looks like text; taken as raw bytes\n  a ROM list? give each list with its own --dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto r = b.run(c.args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // --dat goes with the commands that have a dump to look up.
  const auto r = b.run({"blank", "--dat", "broken.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("--dat goes with read, verify and identify"), std::string::npos) << r.err;
}

// A list on standard input (gzip-compressed, by Python's gzip) serves every
// dump in one read; standard input cannot be a dump and a list at once, and
// identify with nothing to identify says what it takes.
TEST(Identify, AListOnStandardInputServesEveryDump) {
  Bench b;
  writeFileBytes(b.dir / "a.bin", program(1024, 8));
  writeFileBytes(b.dir / "b.bin", program(2048, 9));
  const std::string a = b.sums("a.bin"), bb = b.sums("b.bin");
  writeFileBytes(b.dir / "kbd.dat",
                 "clrmamepro ( name Keyboards version 3 )\ngame ( name ka rom ( name a.bin size 1024 crc " +
                     a.substr(0, 8) + " sha1 " + a.substr(9) +
                     " ) )\ngame ( name kb cloneof ka rom ( name b.bin size 2048 sha1 " + bb.substr(9) + " ) )\n");
  shellOutput(
      "python3 -c 'import gzip, sys; open(sys.argv[2], \"wb\").write(gzip.compress(open(sys.argv[1], \"rb\")"
      ".read()))' " +
      (b.dir / "kbd.dat").string() + " " + (b.dir / "kbd.dat.gz").string());
  Launch l = simLaunch(b.dir, {"identify", "a.bin", "b.bin", "--dat", "-"});
  l.stdinFrom = b.dir / "kbd.dat.gz";
  auto r = runToEnd(l, 60s);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find(
                "  standard input: Keyboards 3\n  standard input: the dump matches 1 entry\n    ka: rom a.bin, good\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  standard input: the dump matches 1 entry\n    kb, a clone of ka: rom b.bin, good\n"),
            std::string::npos)
      << r.err;

  // A clrmamepro datafile, and one in gzip, given as dumps are noted as the lists they are.
  r = b.run({"identify", "a.bin", "kbd.dat", "kbd.dat.gz"});
  EXPECT_NE(r.err.find("kbd.dat: "), std::string::npos) << r.err;
  std::size_t notes = 0;
  for (std::size_t at = 0; (at = r.err.find("a ROM list? give each list with its own --dat", at)) != std::string::npos;
       ++at)
    ++notes;
  EXPECT_EQ(notes, 2u) << r.err;

  l = simLaunch(b.dir, {"identify", "-", "--dat", "-"});
  l.stdinFrom = b.dir / "kbd.dat";
  r = runToEnd(l, 60s);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("a dump (standard input) and a --dat list (standard input) are one file"), std::string::npos)
      << r.err;
  r = b.run({"identify"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("identify needs dumps: name files, folders of them or zips, or - for standard input"),
            std::string::npos)
      << r.err;
}

// A folder stands for every regular file below it, sorted by path (a link to
// a file taken, a link to a folder and dot names not), a zip for its members,
// never for itself; one over the dump limit is refused alone.
TEST(Identify, FoldersAndZipsStandForTheDumpsInThem) {
  Bench b;
  fs::create_directories(b.dir / "d" / "sub");
  fs::create_directories(b.dir / "d" / ".hidden");
  writeFileBytes(b.dir / "kbd.bin", program(1024, 10));
  writeFileBytes(b.dir / "d" / "sub" / "z.bin", program(2048, 11));
  writeFileBytes(b.dir / "d" / "a.bin", program(512, 12));
  writeFileBytes(b.dir / "d" / ".dot.bin", program(512, 13));
  writeFileBytes(b.dir / "d" / ".hidden" / "x.bin", program(512, 14));
  fs::create_symlink("../kbd.bin", b.dir / "d" / "link.bin");
  fs::create_directory_symlink("sub", b.dir / "d" / "linkdir");
  shellOutput("cd " + b.dir.path().string() +
              " && python3 -c 'import zipfile; z = zipfile.ZipFile(\"d/set.zip\", \"w\", zipfile.ZIP_DEFLATED); "
              "z.writestr(\"m2.bin\", open(\"kbd.bin\", \"rb\").read()); z.writestr(\"big.bin\", bytes(2 << 20)); "
              "z.writestr(\"m1.bin\", open(\"d/a.bin\", \"rb\").read()); z.close()'");
  const std::string kbd = b.sums("kbd.bin");
  writeFileBytes(b.dir / "kbd.xml",
                 "<datafile><game name=\"kbd\">" + rom("kbd.ic1", 1024, kbd) + "</game></datafile>\n");
  const auto r = b.run({"identify", "d", "--dat", "kbd.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BAD_IMAGE)) << r.err;
  EXPECT_NE(r.err.find("prog48-sim: d/set.zip:big.bin: "), std::string::npos) << r.err;
  const std::vector<std::string> dumps = {"d/a.bin: 512 bytes", "d/link.bin: 1024 bytes", "d/set.zip:m1.bin: 512 bytes",
                                          "d/set.zip:m2.bin: 1024 bytes", "d/sub/z.bin: 2048 bytes"};
  std::size_t last = 0;
  for (const std::string& dump : dumps) {
    const std::size_t at = r.err.find("\n" + dump + "\n");
    EXPECT_NE(at, std::string::npos) << dump << "\n" << r.err;
    EXPECT_GE(at, last) << dump << " out of order";
    last = at;
  }
  EXPECT_EQ(r.err.find(".dot.bin"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("x.bin"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("linkdir"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("d/set.zip: "), std::string::npos) << "the zip itself is no dump: " << r.err;
  // The link and the member holding kbd's bytes each match.
  EXPECT_NE(r.err.find("d/set.zip:m2.bin: 1024 bytes\n  crc32 " + kbd.substr(0, 8)), std::string::npos) << r.err;
}

// A list's index under $XDG_CACHE_HOME/prog48: made by the first run, used by
// the next (a set renamed inside it shows), read afresh once the list
// changes, passed over with --no-cache; a damaged index, one another program
// holds locked, or a cache folder that cannot be made is bypassed with one
// note and the list read; two
// runs making it at once both end well and leave one index.
TEST(Identify, AListsIndexIsMadeUsedAndBypassed) {
  Bench b;
  writeFileBytes(b.dir / "a.bin", program(1024, 21));
  const std::string a = b.sums("a.bin");
  const auto list = [&](const std::string& set) {
    writeFileBytes(b.dir / "kbd.xml", "<datafile><header><name>Kbd</name></header><game name=\"" + set + "\">" +
                                          rom("a.ic1", 1024, a) + "</game></datafile>\n");
  };
  const auto run = [&](const std::string& cache, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"identify", "a.bin", "--dat", "kbd.xml"};
    args.insert(args.end(), extra.begin(), extra.end());
    Launch l = simLaunch(b.dir, args);
    l.stdinFrom = "/dev/null";
    l.environment = {{"XDG_CACHE_HOME", (b.dir / cache).string()}};
    return runToEnd(l, 60s);
  };
  const fs::path folder = b.dir / "cache" / "prog48";
  const auto indexes = [&] {
    std::vector<fs::path> found;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path());
    return found;
  };
  // Python's sqlite3 renames the set inside the index: a run that names it read the index.
  const auto renameInIndex = [&](const fs::path& index) {
    shellOutput(
        "python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
        "c.execute(\"UPDATE sets SET name = ?\", (\"fromindex\",)); c.commit()' " +
        index.string());
  };

  list("kbd");
  auto r = run("cache");
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  ASSERT_EQ(indexes().size(), 1u);
  const fs::path index = indexes().front();
  renameInIndex(index);
  r = run("cache");
  EXPECT_NE(r.err.find("  kbd.xml: Kbd\n  kbd.xml: the dump matches 1 entry\n    fromindex: rom a.ic1, good\n"),
            std::string::npos)
      << r.err;
  r = run("cache", {"--no-cache"});
  EXPECT_NE(r.err.find("    kbd: rom a.ic1, good\n"), std::string::npos) << r.err;

  list("edited");
  r = run("cache");
  EXPECT_NE(r.err.find("    edited: rom a.ic1, good\n"), std::string::npos) << r.err;
  EXPECT_EQ(indexes().size(), 1u) << "one index a list, replaced";

  writeFileBytes(index, "not a database at all, not even close to one");
  r = run("cache");
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(countOf(r.err, "its index " + index.string() + " is not used (file is not a database): the list is read"),
            1u)
      << r.err;
  EXPECT_NE(r.err.find("    edited: rom a.ic1, good\n"), std::string::npos) << r.err;
  r = run("cache");
  EXPECT_EQ(r.err.find("is not used"), std::string::npos) << "made again: " << r.err;

  // An index another program holds locked past the wait: the list is read, the index left to it.
  const fs::path held = b.dir / "held";
  shellOutput(
      "(python3 -c 'import sqlite3, sys, time; c = sqlite3.connect(sys.argv[1], isolation_level=None); "
      "c.execute(\"BEGIN EXCLUSIVE\"); open(sys.argv[2], \"w\").write(\"held\"); time.sleep(4)' " +
      index.string() + " " + held.string() + " >/dev/null 2>&1 &); while [ ! -s " + held.string() +
      " ]; do sleep 0.05; done");
  r = run("cache");
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(countOf(r.err, "its index " + index.string() + " is not used (database is locked)"), 1u) << r.err;
  EXPECT_NE(r.err.find("    edited: rom a.ic1, good\n"), std::string::npos) << r.err;

  // A cache folder that cannot be made: a file stands where it would be.
  fs::create_directories(b.dir / "blocked");
  writeFileBytes(b.dir / "blocked" / "prog48", "");
  r = run("blocked");
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(countOf(r.err, "is not used ("), 1u) << r.err;
  EXPECT_NE(r.err.find("    edited: rom a.ic1, good\n"), std::string::npos) << r.err;

  // Two runs making the index at once.
  fs::remove_all(folder);
  DetachedResult both[2];
  std::thread other([&] { both[1] = run("cache"); });
  both[0] = run("cache");
  other.join();
  for (const DetachedResult& each : both) {
    EXPECT_EQ(each.status, ExitStatus::exitedWith(EXIT_DONE)) << each.err;
    EXPECT_EQ(each.err.find("is not used"), std::string::npos) << each.err;
  }
  ASSERT_EQ(indexes().size(), 1u);
  renameInIndex(indexes().front());
  r = run("cache");
  EXPECT_NE(r.err.find("    fromindex: rom a.ic1, good\n"), std::string::npos) << r.err;
}

// --mame: the lines a new dump is sent in with, its figures by Python's zlib
// and hashlib; a read that is not sound (one value, a stuck bit, a repeat)
// is marked a bad dump; a zip member is named by its own name.
TEST(Identify, MameLinesForANewDump) {
  Bench b;
  std::string stuck = program(2048, 22);
  for (char& c : stuck) c = static_cast<char>(c | 0x80);
  const std::string half = program(1024, 23);
  const struct {
    const char* file;
    std::string bytes;
    bool bad;
  } cases[] = {
      {"kbd.bin", program(2048, 24), false},
      {"erased.bin", std::string(2048, '\0'), true},
      {"stuck.bin", stuck, true},
      {"twice.bin", half + half, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFileBytes(b.dir / c.file, c.bytes);
    const std::string sums = b.sums(c.file), crc = sums.substr(0, 8), sha1 = sums.substr(9);
    const auto r = b.run({"identify", c.file, "--mame"});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
    EXPECT_NE(r.err.find(std::string("\n  ROM_REGION( 0x800, \"mcu\", 0 )\n  ROM_LOAD( \"") + c.file +
                         "\", 0x0000, 0x0800, " + (c.bad ? "BAD_DUMP " : "") + "CRC(" + crc + ") SHA1(" + sha1 +
                         ") )\n  <rom name=\"" + c.file + "\" size=\"2048\" crc=\"" + crc + "\" sha1=\"" + sha1 + "\"" +
                         (c.bad ? " status=\"baddump\"" : "") + "/>\n"),
              std::string::npos)
        << r.err;
  }
  shellOutput("cd " + b.dir.path().string() +
              " && python3 -c 'import zipfile; z = zipfile.ZipFile(\"set.zip\", \"w\"); z.write(\"kbd.bin\", "
              "\"ic3.bin\"); z.close()'");
  const auto r = b.run({"identify", "set.zip", "--mame"});
  EXPECT_NE(r.err.find("ROM_LOAD( \"ic3.bin\", 0x0000, 0x0800, CRC("), std::string::npos) << r.err;
}

// A list past a bound is refused with its line: identify ends 65, read keeps
// its 0 and its dump, and says so. A machine out of memory is no crash either:
// the list's line says it, the report is whole, and the status is the one the
// command ends with when a list cannot be read.
TEST(Identify, ListsPastTheirBoundsAndAMachineOutOfMemory) {
  Bench b;
  writeFileBytes(b.dir / "a.bin", program(512, 4));
  std::string deep = "<datafile>\n";
  for (int i = 0; i < 300; ++i) deep += "<game>";
  writeFileBytes(b.dir / "deep.xml", deep);
  const std::string refused = "cannot read deep.xml as a ROM list: line 2: elements nested more than 256 deep";
  auto r = b.run({"identify", "a.bin", "--dat", "deep.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BAD_IMAGE)) << r.err;
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
  r = b.run({"read", "out.bin", "--count", "512", "--dat", "deep.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(b.dir / "out.bin"), 512u);

#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not start under an address-space limit";
#endif
  // Each new element name stays in the parser's tables: a list that needs more than a small limit allows.
  std::string names = "<datafile>\n";
  for (int i = 0; i < 1'500'000; ++i) names += "<e" + std::to_string(i) + "/>";
  writeFileBytes(b.dir / "names.xml", names + "</datafile>\n");
  const auto limited = [&](std::vector<std::string> args) {
    Launch l = simLaunch(b.dir, std::move(args));
    l.stdinFrom = "/dev/null";
    l.limits = {{RLIMIT_AS, rlim_t(40) << 20}};
    return runToEnd(l, 60s);
  };
  const std::string outOfMemory = "cannot read names.xml as a ROM list: line 2: out of memory";
  r = limited({"read", "out.bin", "--count", "512", "--dat", "names.xml", "--json"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find(outOfMemory), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"refused\":\"" + outOfMemory), std::string::npos) << r.out;
  EXPECT_EQ(schemaFaults(b.dir, r.out), "") << r.out;
  r = limited({"identify", "a.bin", "--dat", "names.xml"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_NO_IMAGE)) << r.err;
  EXPECT_NE(r.err.find(outOfMemory), std::string::npos) << r.err;
}

}  // namespace
}  // namespace prog48
