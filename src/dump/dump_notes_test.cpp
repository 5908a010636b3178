// Dump notes on made-up dumps: a program read as a larger part, an address
// line that never reaches the chip, a stuck data line, one value everywhere,
// and dumps that must draw no note at all.
#include "dump/dump_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace prog48 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes drawn at random and, as a program ends, a few of padding: random
// bytes alone look like a locked part's.
Bytes program(std::size_t n, unsigned seed = 1) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(random());
  std::fill(b.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 8)), b.end(), 0);
  return b;
}

// The program's first unit bytes over and over, as a part of unit locations
// reads when the address lines from log2(unit) up do not reach it.
Bytes repeating(std::size_t n, std::size_t unit) {
  const Bytes part = program(unit, 2);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = part[i % unit];
  return b;
}

// Each location as it reads with one address bit held at 0 on its way to the chip.
Bytes lineStuckLow(std::size_t n, int bit) {
  const Bytes p = program(n, 3);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = p[i & ~(std::size_t(1) << bit)];
  return b;
}

Bytes masked(Bytes b, std::uint8_t andMask, std::uint8_t orMask) {
  for (auto& v : b) v = static_cast<std::uint8_t>((v & andMask) | orMask);
  return b;
}

TEST(DumpNotes, TellBadReadsTheWayRomcmpDoes) {
  const struct {
    const char* what;
    Bytes dump;
    std::uint32_t repeatUnit;
    std::vector<std::string> lines;
  } cases[] = {
      {"an 8748 read as an 8749",
       repeating(2048, 1024),
       1024,
       {"the upper 1,024 locations repeat the lower: an 8748 read as 8749, or address line A10 not reaching the "
        "chip"}},
      {"an 8749 read as an 8050",
       repeating(4096, 2048),
       2048,
       {"the upper 2,048 locations repeat the lower: an 8049 or 8749 read as 8050, or address line A11 not "
        "reaching the chip"}},
      {"an 8748 read as an 8050",
       repeating(4096, 1024),
       1024,
       {"the 4,096 locations repeat every 1,024: an 8048 or 8748 read as 8050, or address lines A10 and A11 not "
        "reaching the chip"}},
      {"a quarter of a kilobyte over and over",
       repeating(2048, 256),
       256,
       {"the 2,048 locations repeat every 256: a part of 256 locations read as a larger one, or address lines A8 "
        "to A10 not reaching the chip"}},
      {"halves of a 512-location read",
       repeating(512, 256),
       256,
       {"the upper 256 locations repeat the lower: address line A8 not reaching the chip"}},
      {"address line A3 held low",
       lineStuckLow(1024, 3),
       0,
       {"the locations that differ in address bit 3 alone always agree: address line A3 may not reach the chip"}},
      {"data line D3 low",
       masked(program(2048), 0xF7, 0x00),
       0,
       {"bit 3 is 0 at every location: data line D3 may not reach the chip"}},
      {"D0 low and D7 high",
       masked(program(1024), 0xFE, 0x80),
       0,
       {"bit 0 is 0 at every location: data line D0 may not reach the chip",
        "bit 7 is 1 at every location: data line D7 may not reach the chip"}},
      {"a repeat with a stuck bit",
       masked(repeating(2048, 1024), 0xFF, 0x04),
       1024,
       {"the upper 1,024 locations repeat the lower: an 8748 read as 8749, or address line A10 not reaching the "
        "chip",
        "bit 2 is 1 at every location: data line D2 may not reach the chip"}},
      {"all 00",
       Bytes(2048, 0x00),
       0,
       {"every location read 00: an erased chip, or no chip in the socket or no adapter on the port (nothing "
        "drives the lines then)"}},
      {"all FF",
       Bytes(1024, 0xFF),
       0,
       {"every location read 0xff: the chip is not driving the data lines (a part not in its read mode), or they "
        "are held high"}},
      {"all 5A, in a read of no power-of-two size",
       Bytes(300, 0x5A),
       0,
       {"every location read 0x5a: the chip gives one value whatever the address (no address line reaches it, or "
        "the part is not in its read mode)"}},
      {"a stuck bit in a read of no power-of-two size, whose repeat is not judged",
       masked(repeating(1536, 512), 0xBF, 0x00),
       0,
       {"bit 6 is 0 at every location: data line D6 may not reach the chip"}},
      {"a program", program(2048), 0, {}},
      {"a program at the smallest size judged", program(256), 0, {}},
      {"a program with one location set apart from FF",
       [] {
         Bytes b(4096, 0xFF);
         b[0x7FF] = 0x00;
         return b;
       }(),
       0,
       {}},
      {"too short to judge: repeated halves", repeating(254, 127), 0, {}},
      {"too short to judge: all 00", Bytes(255, 0x00), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DumpNotes notes = noteDump(c.dump);
    EXPECT_EQ(notes.lines, c.lines);
    EXPECT_EQ(notes.repeatUnit, c.repeatUnit);
  }
}

// Random bytes, as a locked part or a failing read gives them, against dumps
// that only share some of their look: a program, a spread too even for
// chance, values too few.
TEST(DumpNotes, BytesThatLookRandom) {
  const auto drawn = [](std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(random());
    return b;
  };
  const auto even = [](std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 3);
    return b;
  };
  const struct {
    const char* what;
    Bytes dump;
    bool random;
  } cases[] = {
      {"256 random bytes", drawn(256, 7), true},
      {"1,024 random bytes", drawn(1024, 8), true},
      {"4,096 random bytes", drawn(4096, 9), true},
      {"a program: random bytes but for its padding", program(2048, 4), false},
      {"every value equally often, in steps", even(2048), false},
      {"random values of 7 bits", masked(drawn(2048, 10), 0x7F, 0x00), false},
      {"too short to judge", drawn(255, 11), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(looksRandom(c.dump), c.random);
  }
}

// What the part's row adds: a locked part named first where its row has a
// security bit, and the UPI mask-ROM part that gives one value everywhere.
TEST(DumpNotes, ThePartsRowSaysWhatIsLikely) {
  std::mt19937 random(12);
  Bytes scrambled(2048);
  for (auto& v : scrambled) v = static_cast<std::uint8_t>(random());
  const std::string looks = "the bytes look random (no value more common than chance, no run of equal bytes): ";
  const struct {
    const char* part;  // null: a dump on disk
    Bytes dump;
    std::vector<std::string> lines;
  } cases[] = {
      {"8742AH",
       scrambled,
       {looks + "the 8742AH's security bit may be set (a locked part gives wrong data), or the read fails"}},
      {"8749", scrambled, {looks + "the read may be failing (a poor contact, or the part not in its verify mode)"}},
      {nullptr, scrambled, {looks + "a part whose security bit was set (8741AH or 8742AH), or a read that failed"}},
      {"8042",
       Bytes(2048, 0xFF),
       {"every location read 0xff: the chip is not driving the data lines (a part not in its read mode), or they "
        "are held high",
        "many parts marked 8042 on keyboard-controller boards are not UPI parts at all (gate arrays, other makers' "
        "cores) and cannot be read in this mode"}},
      {"8742",
       Bytes(2048, 0xFF),
       {"every location read 0xff: the chip is not driving the data lines (a part not in its read mode), or they "
        "are held high"}},
      {"8049",
       Bytes(2048, 0xFF),
       {"every location read 0xff: the chip is not driving the data lines (a part not in its read mode), or they "
        "are held high"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part ? c.part : "on disk");
    EXPECT_EQ(noteDump(c.dump, c.part ? chipNamed(c.part) : nullptr).lines, c.lines);
  }
}

TEST(DumpNotes, CountsAreGroupedByThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {4096, "4,096"}, {336504, "336,504"}, {12345678, "12,345,678"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(groupedCount(n), text);
}

}  // namespace
}  // namespace prog48
