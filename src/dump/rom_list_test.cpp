// The ROM list reader fed in pieces as a file's reads would cut it: what it
// finds does not depend on where the cuts fall, a description after the rom
// still reaches it, and an entry counts for each dump looked for in one pass.
#include "dump/rom_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/list_limits.h"
#include "dump/rom_matcher.h"
#include "system/exit_status.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

constexpr char SHA1_OF_NOTHING[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Two dumps looked for: a 4-byte one by its figures here, and an empty one.
std::vector<WantedDump> wanted() {
  WantedDump four{4, {}};
  four.sums.crc32 = 0x89ABCDEF;
  WantedDump empty{0, {}};
  empty.sums = checksumsOf(nullptr, 0);
  return {four, empty};
}

const std::string LIST = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<softwarelist name="sl">
  <software name="late">
    <part name="p"><dataarea name="rom"><rom name="a.bin" size="4" crc="89abcdef"/></dataarea></part>
    <description>Described after its rom: caf)") +
                         "\xC3\xA9" + R"(</description>
  </software>
  <software name="twice"><description>Twice</description>
    <part name="p"><dataarea name="rom">
      <rom name="b.bin" size="0x4" crc="89ABCDEF"/>
      <rom name="empty.bin" size="0" crc="00000000" sha1=")" +
                         SHA1_OF_NOTHING + R"("/>
    </dataarea></part>
  </software>
</softwarelist>
)";

void expectFindings(const ListScan& scan) {
  ASSERT_FALSE(scan.failed()) << scan.message;
  ASSERT_EQ(scan.findings.size(), 2u);
  const ListFinding& four = scan.findings[0];
  EXPECT_EQ(four.matchCount, 2u);
  EXPECT_EQ(four.sameSize, 2u);
  ASSERT_EQ(four.matches.size(), 2u);
  EXPECT_EQ(four.matches[0].set, "sl:late");
  EXPECT_EQ(four.matches[0].description, "Described after its rom: caf\xC3\xA9");
  EXPECT_EQ(four.matches[0].region, "rom");
  EXPECT_FALSE(four.matches[0].sha1Given);
  EXPECT_EQ(four.matches[1].set, "sl:twice");
  EXPECT_EQ(four.matches[1].description, "Twice");
  const ListFinding& empty = scan.findings[1];
  EXPECT_EQ(empty.matchCount, 1u);
  ASSERT_EQ(empty.matches.size(), 1u);
  EXPECT_EQ(empty.matches[0].rom, "empty.bin");
  EXPECT_TRUE(empty.matches[0].sha1Given);
}

TEST(RomListReader, FindsTheSameWhereverTheBytesAreCut) {
  for (const std::size_t piece : {LIST.size(), std::size_t(1), std::size_t(7), std::size_t(64)}) {
    SCOPED_TRACE(piece);
    RomMatcher matcher(wanted());
    RomListReader reader("sl.xml", matcher);
    for (std::size_t at = 0; at < LIST.size(); at += piece) {
      const std::size_t n = std::min(piece, LIST.size() - at);
      ASSERT_TRUE(reader.feed(LIST.data() + at, n, at + n == LIST.size()));
    }
    expectFindings(matcher.result(reader.finish()));
  }
  RomMatcher matcher(wanted());
  RomListReader buffered("sl.xml", matcher);
  const std::size_t half = LIST.size() / 2;
  std::copy_n(LIST.data(), half, static_cast<char*>(buffered.buffer(half)));
  ASSERT_TRUE(buffered.feedBuffer(half, false));
  std::copy_n(LIST.data() + half, LIST.size() - half, static_cast<char*>(buffered.buffer(LIST.size() - half)));
  ASSERT_TRUE(buffered.feedBuffer(LIST.size() - half, true));
  expectFindings(matcher.result(buffered.finish()));
}

// A reader left before its last piece holds an unfinished list; one that
// failed keeps its first complaint whatever follows.
TEST(RomListReader, AnUnfinishedOrFailedListIsRefused) {
  RomMatcher matcher(wanted());
  RomListReader unfinished("cut.xml", matcher);
  ASSERT_TRUE(unfinished.feed(LIST.data(), 100, false));
  const ListRead cut = unfinished.finish();
  EXPECT_EQ(cut.status, EXIT_BAD_IMAGE);
  EXPECT_NE(cut.message.find("cut.xml"), std::string::npos) << cut.message;

  RomListReader failed("bad.xml", matcher);
  EXPECT_FALSE(failed.feed("<a></b>", 7, false));
  EXPECT_FALSE(failed.feed(LIST.data(), LIST.size(), true));
  EXPECT_EQ(failed.finish().message, "cannot read bad.xml as a ROM list: line 1, column 6: mismatched tag");
}

// The list fed as one piece (each token reaches its handler whole) and as a
// file's reads cut it (a token still open between reads).
ListRead scanInPieces(const std::string& list, std::size_t piece) {
  RomMatcher matcher(wanted());
  RomListReader reader("big.xml", matcher);
  for (std::size_t at = 0; at < list.size(); at += piece) {
    const std::size_t n = std::min(piece, list.size() - at);
    if (!reader.feed(list.data() + at, n, at + n == list.size())) break;
  }
  return reader.finish();
}

struct Bound : NamedCase {
  std::string list;
  std::string said;  // after "cannot read big.xml as a ROM list: "; empty: read whole
};

class ListBound : public ::testing::TestWithParam<Bound> {};

TEST_P(ListBound, IsRefusedWithItsLineWhereverTheBytesAreCut) {
  for (const std::size_t piece : {GetParam().list.size(), std::size_t(64 * 1024)}) {
    SCOPED_TRACE(piece);
    const ListRead scan = scanInPieces(GetParam().list, piece);
    if (GetParam().said.empty()) {
      EXPECT_FALSE(scan.failed()) << scan.message;
      continue;
    }
    EXPECT_EQ(scan.status, EXIT_BAD_IMAGE);
    EXPECT_EQ(scan.message, "cannot read big.xml as a ROM list: " + GetParam().said);
  }
}

const std::string OVER(LIST_TOKEN_LIMIT, 'x');
const std::string HEAD = "<datafile>\n<game name=\"g\">\n";
const std::string TAIL = "\n</game></datafile>\n";
std::string nested(int depth) {
  std::string list;
  for (int i = 0; i < depth; ++i) list += "<a>";
  for (int i = 0; i < depth; ++i) list += "</a>";
  return list;
}
// "game ( a ( a ( ... ) ) )": blocks depth deep.
std::string datNested(int depth) {
  std::string list = "game (";
  for (int i = 1; i < depth; ++i) list += " a (";
  for (int i = 0; i < depth; ++i) list += " )";
  return list + "\n";
}
std::string manyNames(int count) {
  std::string list = "<datafile>\n";
  for (int i = 0; i < count; ++i) list += "<e" + std::to_string(i) + "/>";
  return list + "</datafile>\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListBound,
    ::testing::Values(
        Bound{"AnAttribute", HEAD + "<rom name=\"" + OVER + "\" size=\"4\"/>" + TAIL, "line 3: " + tokenTooLong()},
        Bound{"AnElementName", HEAD + "<r" + OVER + "/>" + TAIL, "line 3: " + tokenTooLong()},
        Bound{"AComment", HEAD + "<!--" + OVER + "-->" + TAIL, "line 3: " + tokenTooLong()},
        Bound{"AProcessingInstruction", HEAD + "<?p " + OVER + "?>" + TAIL, "line 3: " + tokenTooLong()},
        Bound{"AnAttributeJustWithin", HEAD + "<rom name=\"" + OVER.substr(64) + "\"/>" + TAIL, ""},
        // Text reaches the reader in pieces, and a description is cut: none is held whole.
        Bound{"ALongDescription", HEAD + "<description>" + OVER + OVER + "</description>" + TAIL, ""},
        Bound{"DeepestAllowed", nested(LIST_DEPTH_LIMIT), ""},
        Bound{"OneLevelDeeper", "\n" + nested(LIST_DEPTH_LIMIT + 1), "line 2: " + nestedTooDeep()},
        // Each new element name stays in the parser's tables: memory the tokens alone do not bound.
        Bound{"ThousandsOfElementNames", manyNames(1'500'000), "line 2: " + needsTooMuchMemory()},
        // A clrmamepro datafile keeps the same bounds, with the column too.
        Bound{"ADatafileWord", "game ( name " + OVER + "x )\n", "line 1, column 13: " + tokenTooLong()},
        Bound{"ADatafileWordJustWithin", "game ( name " + OVER + " )\n", ""},
        Bound{"ADatafileDeepestAllowed", datNested(LIST_DEPTH_LIMIT), ""},
        Bound{"ADatafileOneLevelDeeper", datNested(LIST_DEPTH_LIMIT + 1),
              "line 1, column " + std::to_string(6 + 4 * LIST_DEPTH_LIMIT) + ": blocks nested more than " +
                  std::to_string(LIST_DEPTH_LIMIT) + " deep, deeper than any ROM list's"}),
    CaseName());

}  // namespace
}  // namespace prog48
