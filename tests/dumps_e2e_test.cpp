// Dumps and programming on prog48-sim end to end: checksums judged by
// Python's zlib and hashlib, read passes over a flaky chip, a worn chip's
// locations given the pulses they need (and the menu's W on the same chip),
// --no-skip, the all-00 note and the refusals of the new options.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Dumps : SimFolder {
  Dumps() : SimFolder("prog48-dumps") { deadline = 120s; }
};

// The checksum line of a file's bytes as Python's zlib and hashlib give it.
std::string pythonChecksums(const fs::path& file) {
  const std::string command =
      "python3 -c 'import sys, zlib, hashlib; b = open(sys.argv[1], \"rb\").read(); "
      "print(\"crc32 %08x sha1 %s sum16 0x%04x\" % (zlib.crc32(b), hashlib.sha1(b).hexdigest(), sum(b) & 0xffff), "
      "end=\"\")' " +
      file.string();
  return shellOutput(command);
}

std::string pattern(int n, int seed) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((i * 37 + seed) & 0xFF));
  return b;
}

// read, verify and write give the checksums of what the chip holds.
TEST(Dumps, ChecksumsAreThoseOfTheBytesReadOrVerified) {
  Dumps d;
  writeFileBytes(d.dir / "fw.bin", pattern(40, 5));
  auto r = d.run({"write", "fw.bin", "--start", "0x100", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  const std::string sums = pythonChecksums(d.dir / "fw.bin");
  ASSERT_TRUE(sums.starts_with("crc32 ")) << sums;
  EXPECT_NE(r.err.find("\n  " + sums + "\n"), std::string::npos) << r.err << sums;

  r = d.run({"read", "all.bin", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("  " + pythonChecksums(d.dir / "all.bin") + "\n"), std::string::npos) << r.err;
  // Whatever the output's format, the sums are those of the raw bytes.
  r = d.run({"read", "part.hex", "--start", "0x100", "--count", "40", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("  " + sums + "\n"), std::string::npos) << r.err;

  r = d.run({"verify", "fw.bin", "--start", "0x100", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("  " + sums + "\n"), std::string::npos) << r.err;
  // A HEX image with a hole: the sums run from its first location to its last, the hole read from the chip.
  const std::string chip = readFileBytes(d.dir / "c.bin");
  writeFileBytes(d.dir / "holes.hex", hexDataRecord(0x100, chip.substr(0x100, 2)) +
                                          hexDataRecord(0x104, chip.substr(0x104, 1)) + ":00000001FF\n");
  writeFileBytes(d.dir / "span.bin", chip.substr(0x100, 5));
  r = d.run({"verify", "holes.hex", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("  " + pythonChecksums(d.dir / "span.bin") + "\n"), std::string::npos) << r.err;
}

// A worn chip: each weak location gets the pulses it needs, seven and three
// times seven more, the rest four; the menu's W on the same chip leaves them
// short, so its C finds the error.
TEST(Dumps, AWornChipsLocationsGetThePulsesTheyNeed) {
  Dumps d;
  std::string image = pattern(32, 1);
  for (char& c : image) c = static_cast<char>(c | 1);  // no location already holds its byte
  writeFileBytes(d.dir / "fw.bin", image);
  const std::string weak = "3=7,11=7,19=7,27=7";
  auto r = d.run({"write", "fw.bin", "--chip-file", "c.bin", "--weak", weak});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("write: 32 programmed, 0 skipped, 0 failed; " + std::to_string(28 * 4 + 4 * 28) + " pulses"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("verify phase: fewest 1, median 1, most 7 pulses, 4 locations needed more than one"),
            std::string::npos)
      << r.err;
  r = d.run({"verify", "fw.bin", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;

  Launch l = simLaunch(d.dir, {"--chip-file", "menu.bin", "--weak", weak});
  PtySession s(l);
  for (const auto& [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
           {"<Q>uit", "W\r"}, {"starting addres", "0\r"}, {"filename", "fw.bin\r"}}) {
    ASSERT_TRUE(s.waitFor(prompt, 120s)) << s.screen();
    s.type(keys);
  }
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) { return t.find("<Q>uit") != t.rfind("<Q>uit"); }, 120s));
  for (const auto& [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
           {"<Q>uit", "C\r"}, {"starting addres", "0\r"}, {"filename", "fw.bin\r"}}) {
    ASSERT_TRUE(s.waitFor(prompt)) << s.screen();
    s.type(keys);
  }
  EXPECT_TRUE(s.waitFor("found error")) << s.screen();
  s.type("\r\rQ\r");  // the key that ends the wait is the first of an empty answer
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(0)) << s.screen();
}

// Passes over a flaky chip: the unstable locations are listed with what they
// read, the file holds each bit's majority, and the run ends with 2.
TEST(Dumps, ReadPassesTellUnstableLocations) {
  Dumps d;
  writeFileBytes(d.dir / "fw.bin", std::string("\x30\x30\x30\x30", 4));
  auto r = d.run({"write", "fw.bin", "--format", "raw", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  const std::vector<std::string> flaky = {"--flaky", "2=0x0f", "--seed", "7"};
  std::vector<std::string> args = {"read", "out.bin", "--count", "4", "--passes", "8", "--chip-file", "c.bin"};
  args.insert(args.end(), flaky.begin(), flaky.end());
  r = d.run(args);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_UNSTABLE)) << r.err;
  EXPECT_NE(r.err.find("read: 1 of 4 locations is unstable over 8 passes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  0x002: read 0x3"), std::string::npos) << r.err;
  const std::string out = readFileBytes(d.dir / "out.bin");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], '\x30');
  EXPECT_EQ(static_cast<unsigned char>(out[2]) & 0xF0, 0x30);  // the steady bits as they are
  // The same seed gives the same reads: the run can be repeated.
  r = d.run(args);
  EXPECT_EQ(readFileBytes(d.dir / "out.bin"), out);

  args = {"verify", "fw.bin", "--format", "raw", "--passes", "8", "--chip-file", "c.bin"};
  args.insert(args.end(), flaky.begin(), flaky.end());
  r = d.run(args);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_UNSTABLE)) << r.err;
  EXPECT_NE(r.err.find("1 of 4 locations is unstable over 8 passes"), std::string::npos) << r.err;
  // Differing and unstable: both are listed, and the status is 2.
  writeFileBytes(d.dir / "other.bin", std::string("\x30\x39\x30\x30", 4));
  args = {"verify", "other.bin", "--format", "raw", "--chip-file", "c.bin"};
  args.insert(args.end(), flaky.begin(), flaky.end());
  r = d.run(args);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_UNSTABLE)) << r.err;
  EXPECT_NE(r.err.find("  0x001: chip 0x30, image 0x39"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  0x002: read "), std::string::npos) << r.err;
  // One pass sees nothing unstable.
  args = {"read", "one.bin", "--count", "4", "--passes", "1", "--chip-file", "c.bin"};
  args.insert(args.end(), flaky.begin(), flaky.end());
  EXPECT_EQ(d.run(args).status, ExitStatus::exitedWith(0));
}

// --no-skip pulses what already holds its byte; an all-00 range is said once to be erased or no chip.
TEST(Dumps, NoSkipAndTheAllErasedNote) {
  Dumps d;
  auto r = d.run({"read", "blank.bin", "--count", "64"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  const std::string note = "every location read 00: an erased chip, or no chip in the socket or no adapter";
  EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note), r.err.rfind(note)) << r.err;
  r = d.run({"blank"});
  EXPECT_NE(r.err.find(note), std::string::npos) << r.err;

  writeFileBytes(d.dir / "fw.bin", std::string("\x01\x02\x03\x04", 4));
  r = d.run({"write", "fw.bin", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = d.run({"write", "fw.bin", "--chip-file", "c.bin"});
  EXPECT_NE(r.err.find("write: 0 programmed, 4 skipped, 0 failed; 0 pulses"), std::string::npos) << r.err;
  r = d.run({"write", "fw.bin", "--no-skip", "--chip-file", "c.bin"});
  EXPECT_NE(r.err.find("write: 4 programmed, 0 skipped, 0 failed; 16 pulses"), std::string::npos) << r.err;
  r = d.run({"blank", "--count", "4", "--chip-file", "c.bin"});
  EXPECT_EQ(r.err.find(note), std::string::npos) << r.err;
}

// The new options, refused where they do not belong or when malformed.
TEST(Dumps, RefusalsOfTheNewOptions) {
  Dumps d;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"read", "x", "--passes", "0"}, "--passes 0: from 1 to 16"},
      {{"read", "x", "--passes", "17"}, "--passes 17: from 1 to 16"},
      {{"write", "x", "--passes", "2"}, "--passes goes with read and verify"},
      {{"blank", "--passes", "2"}, "--passes goes with read and verify"},
      {{"read", "x", "--no-skip"}, "--no-skip goes with write"},
      // Every part with a security bit is read here, never programmed.
      {{"write", "x", "--locked"},
       "--locked goes with read, verify and blank: write programs none of the parts it is for"},
      {{"write", "x", "--chip", "8742AH", "--locked"}, "--locked goes with read, verify and blank: write programs"},
      {{"blank", "--locked"}, "--locked: the 8749 has no security bit (the 8741AH and 8742AH have one)"},
      {{"blank", "--weak", "0x800=3"}, "--weak 0x800: past the 8749's last location, 0x7ff"},
      {{"blank", "--weak", "0x1000=3"}, "--weak 0x1000=3: past the largest part's last location, 0xfff"},
      {{"blank", "--weak", "0x10"}, "0x10 is not ADDR=PULSES"},
      {{"blank", "--flaky", "0x10=0"}, "--flaky 0x10=0: 0 is not from 1 to 255"},
      {{"blank", "--flaky", "0x10=256"}, "256 is not from 1 to 255"},
  };
  for (const auto& c : cases) {
    const auto r = d.run(c.args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  Launch l;
  l.program = PROG48_PATH;
  l.args = {"blank", "--weak", "0x10=3"};
  const auto r = runDetached(l);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_USAGE)) << r->err;
}

// blank tells how far from erased the chip is: the bits left in all, and
// "erase longer" for a few stray bits, not for a chip that holds a program.
TEST(Dumps, BlankTellsTheBitsLeftAndAShortErase) {
  Dumps d;
  std::string chip(2048, '\0');
  chip[0x123] = '\x04';
  chip[0x456] = '\x01';
  chip[0x7a0] = '\x18';
  writeFileBytes(d.dir / "short.bin", chip);
  auto r = d.run({"blank", "--quiet", "--chip-file", "short.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_NE(r.err.find("blank: 3 of 2048 locations are programmed, 4 bits in all: a few stray bits: erase longer\n"
                       "  0x123: reads 0x04\n  0x456: reads 0x01\n  0x7a0: reads 0x18\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readFileBytes(d.dir / "short.bin"), chip);

  const std::string image = pattern(40, 5);
  writeFileBytes(d.dir / "fw.bin", image);
  r = d.run({"write", "fw.bin", "--start", "0x200", "--chip-file", "c.bin"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  int bits = 0;
  for (const char c : image) bits += std::popcount(static_cast<unsigned char>(c));
  r = d.run({"blank", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_NE(r.err.find(" locations are programmed, " + std::to_string(bits) + " bits in all\n"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace prog48
