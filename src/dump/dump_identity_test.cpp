// Identification against ROM lists written here in the three shapes (MAME's
// machine list, a Logiqx datafile, a MAME software list): the entries' figures
// come from Python's zlib and hashlib, so a match also shows the program's own
// checksums agree with them. Then the statuses an entry can carry, shared
// ROMs, a CRC32 collision, lists that are not well-formed (judged by xmllint
// too), an entity bomb and entities that point outside the list.
#include "dump/dump_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "system/exit_status.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes drawn at random and, as a program ends, a few of padding: random
// bytes alone look like a locked part's.
Bytes program(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(random());
  std::fill(b.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 8)), b.end(), 0);
  return b;
}

// What a shell command printed; the test fails if it could not run.
std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(popen failed)";
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int ended = ::pclose(pipe);
  if (status != nullptr) *status = ended;
  return out;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct Figures {
  std::string crc;
  std::string sha1;
};

// The dump's CRC32 and SHA-1 as Python's zlib and hashlib give them.
Figures pythonFigures(const TempDir& dir, const Bytes& bytes) {
  const std::string file = dir.file("dump.bin");
  writeFile(file, std::string(bytes.begin(), bytes.end()));
  const std::string out = commandOutput(
      "python3 -c 'import sys, zlib, hashlib; b = open(sys.argv[1], \"rb\").read(); "
      "print(\"%08x %s\" % (zlib.crc32(b), hashlib.sha1(b).hexdigest()), end=\"\")' " +
      file);
  EXPECT_EQ(out.size(), 49u) << out;
  return {out.substr(0, 8), out.substr(9)};
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Lists {
  DumpIdentity identify(const Bytes& bytes, const std::string& xml) {
    writeFile(dir.file("list.xml"), xml);
    return identifyDump(bytes, {{dir.file("list.xml"), "list.xml"}});
  }
  static std::string lines(const DumpIdentity& id) {
    std::string all;
    for (const std::string& l : id.lines) all += l + "\n";
    return all;
  }
  TempDir dir{"prog48-lists"};
};

// MAME's machine list begins with an internal subset whose attribute default
// gives every rom a status of "good".
const std::string MAME_HEAD = R"(<?xml version="1.0"?>
<!DOCTYPE mame [
<!ELEMENT mame (machine+)>
	<!ELEMENT machine (description, year?, rom*)>
		<!ATTLIST machine name CDATA #REQUIRED>
		<!ELEMENT description (#PCDATA)>
		<!ELEMENT rom EMPTY>
			<!ATTLIST rom name CDATA #REQUIRED>
			<!ATTLIST rom size CDATA #REQUIRED>
			<!ATTLIST rom crc CDATA #IMPLIED>
			<!ATTLIST rom sha1 CDATA #IMPLIED>
			<!ATTLIST rom region CDATA #IMPLIED>
			<!ATTLIST rom status (baddump|nodump|good) "good">
]>
<mame build="0.251">
)";

TEST(DumpIdentity, EachShapeOfListNamesTheSetTheRomAndItsRegion) {
  Lists l;
  const Bytes dump = program(2048, 1);
  const Figures f = pythonFigures(l.dir, dump);
  const std::string rom = "size=\"2048\" crc=\"" + f.crc + "\" sha1=\"" + f.sha1 + "\"";
  const struct {
    const char* what;
    std::string xml;
    std::string line;
  } shapes[] = {
      {"MAME's machine list",
       MAME_HEAD + R"(	<machine name="other"><description>Other</description>
		<rom name="x.bin" size="2048" crc="00000000" sha1="0000000000000000000000000000000000000000" region="maincpu"/>
	</machine>
	<machine name="qixm" sourcefile="qix.cpp">
		<description>Qix &amp; Co (MCU)</description>
		<year>1981</year>
		<rom name="mcu.ic1" )" +
           rom + R"( region="mcu"/>
	</machine>
</mame>
)",
       "  qixm \"Qix & Co (MCU)\": rom mcu.ic1, region mcu, good"},
      {"a Logiqx datafile",
       R"(<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
	<header><name>Keyboards</name><description>Keyboard controllers</description></header>
	<game name="kbd8049"><description>Keyboard controller</description>
		<rom name="kbd.bin" )" +
           rom + R"(/>
	</game>
</datafile>
)",
       "  kbd8049 \"Keyboard controller\": rom kbd.bin, good"},
      {"MAME's software list",
       R"(<?xml version="1.0"?>
<!DOCTYPE softwarelist SYSTEM "softwarelist.dtd">
<softwarelist name="synth_mcu" description="Synthesizer controllers">
	<software name="poly8">
		<description>Poly-8 panel</description>
		<year>1983</year>
		<part name="rom" interface="mcu">
			<dataarea name="mcu" size="2048">
				<rom name="panel.bin" )" +
           rom + R"( offset="0"/>
			</dataarea>
		</part>
	</software>
</softwarelist>
)",
       "  synth_mcu:poly8 \"Poly-8 panel\": rom panel.bin, region mcu, good"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const DumpIdentity id = l.identify(dump, s.xml);
    EXPECT_EQ(Lists::lines(id), "list.xml: the dump matches 1 entry\n" + s.line + "\n");
    EXPECT_TRUE(id.knownGood());
    EXPECT_EQ(id.status(), EXIT_DONE);
  }
}

TEST(DumpIdentity, EntriesSayHowFarTheyAgree) {
  Lists l;
  const Bytes dump = program(1024, 2);
  const Figures f = pythonFigures(l.dir, dump);
  const std::string other = "ffffffffffffffffffffffffffffffffffffffff";
  const struct {
    const char* what;
    std::string roms;  // rom elements of one machine
    std::string lines;
    int status;
  } cases[] = {
      {"a bad dump",
       "<rom name=\"a\" size=\"1024\" crc=\"" + f.crc + "\" sha1=\"" + f.sha1 +
           "\" region=\"mcu\" status=\"baddump\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, region mcu, baddump: a known bad dump\n", EXIT_DIFFERENT},
      {"a nodump entry never matches", "<rom name=\"a\" size=\"1024\" crc=\"" + f.crc + "\" status=\"nodump\"/>",
       "list.xml: no match; the list holds 0 entries of 1,024 bytes\n", EXIT_DIFFERENT},
      {"an entry with a CRC32 only, in capitals, its size in hex",
       "<rom name=\"a\" size=\"0x400\" crc=\"" + upper(f.crc) + "\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, good (CRC32 only: the entry gives no SHA-1)\n",
       EXIT_DONE},
      {"a SHA-1 in capitals", "<rom name=\"a\" size=\"0X400\" crc=\"" + f.crc + "\" sha1=\"" + upper(f.sha1) + "\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, good\n", EXIT_DONE},
      {"same CRC32, another SHA-1", "<rom name=\"a\" size=\"1024\" crc=\"" + f.crc + "\" sha1=\"" + other + "\"/>",
       "list.xml: same CRC32, different SHA-1: not this dump (1 entry)\n  m \"M\": rom a, good\n"
       "list.xml: no match; the list holds 1 entry of 1,024 bytes\n",
       EXIT_DIFFERENT},
      {"the same CRC32 at another size", "<rom name=\"a\" size=\"2048\" crc=\"" + f.crc + "\"/>",
       "list.xml: no match; the list holds 0 entries of 1,024 bytes\n", EXIT_DIFFERENT},
      {"entries of the size that are other dumps",
       "<rom name=\"a\" size=\"1024\" crc=\"12345678\"/><rom name=\"b\" size=\"1024\" crc=\"9abcdef0\"/>"
       "<rom name=\"c\" size=\"512\" crc=\"" +
           f.crc + "\"/>",
       "list.xml: no match; the list holds 2 entries of 1,024 bytes\n", EXIT_DIFFERENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DumpIdentity id =
        l.identify(dump, MAME_HEAD + "<machine name=\"m\"><description>M</description>" + c.roms + "</machine></mame>");
    EXPECT_EQ(Lists::lines(id), c.lines);
    EXPECT_EQ(id.status(), c.status);
  }
}

// A ROM that clones share: the first five sets, then how many more; the
// status counts a good entry among bad ones.
TEST(DumpIdentity, SharedRomsListTheFirstFiveSets) {
  Lists l;
  const Bytes dump = program(2048, 3);
  const Figures f = pythonFigures(l.dir, dump);
  std::string xml = MAME_HEAD;
  for (int i = 1; i <= 8; ++i) {
    xml += "<machine name=\"set" + std::to_string(i) + "\"><description>Set " + std::to_string(i) +
           "</description><rom name=\"mcu.bin\" size=\"2048\" crc=\"" + f.crc + "\" sha1=\"" + f.sha1 +
           "\" region=\"mcu\"" + (i < 8 ? " status=\"baddump\"" : "") + "/></machine>\n";
  }
  const DumpIdentity id = l.identify(dump, xml + "</mame>\n");
  std::string expected = "list.xml: the dump matches 8 entries\n";
  for (int i = 1; i <= 5; ++i) {
    expected += "  set" + std::to_string(i) + " \"Set " + std::to_string(i) +
                "\": rom mcu.bin, region mcu, baddump: a known bad dump\n";
  }
  EXPECT_EQ(Lists::lines(id), expected + "  and 3 more\n");
  EXPECT_TRUE(id.knownGood());
  EXPECT_EQ(id.status(), EXIT_DONE);
}

// An 8748 read as an 8749: the note, the whole dump unknown, its lower half known.
TEST(DumpIdentity, ARepeatedDumpIsIdentifiedByItsLowerHalfToo) {
  Lists l;
  const Bytes half = program(1024, 4);
  Bytes dump = half;
  dump.insert(dump.end(), half.begin(), half.end());
  const Figures f = pythonFigures(l.dir, half);
  const DumpIdentity id = l.identify(
      dump, MAME_HEAD +
                "<machine name=\"kb\"><description>Keyboard</description><rom name=\"kb.ic3\" size=\"1024\" crc=\"" +
                f.crc + "\" sha1=\"" + f.sha1 + "\" region=\"mcu\"/></machine></mame>");
  EXPECT_EQ(Lists::lines(id),
            "the upper 1,024 locations repeat the lower: an 8748 read as 8749, or address line A10 not reaching the "
            "chip\n"
            "list.xml: no match; the list holds 0 entries of 2,048 bytes\n"
            "list.xml: the lower half matches 1 entry\n  kb \"Keyboard\": rom kb.ic3, region mcu, good\n");
  EXPECT_EQ(id.status(), EXIT_DIFFERENT);
}

// Lists in the order given, a failing one among them; the worst status wins.
TEST(DumpIdentity, EveryListIsToldAndTheWorstStatusWins) {
  Lists l;
  const Bytes dump = program(1024, 5);
  const Figures f = pythonFigures(l.dir, dump);
  writeFile(l.dir.file("good.xml"), "<datafile><game name=\"g\"><rom name=\"r\" size=\"1024\" crc=\"" + f.crc +
                                        "\" sha1=\"" + f.sha1 + "\"/></game></datafile>");
  writeFile(l.dir.file("bad.xml"), "<datafile><game name=\"g\"></datafile>\n");
  const DumpIdentity id = identifyDump(dump, {{l.dir.file("good.xml"), "good.xml"},
                                              {l.dir.file("missing.xml"), "missing.xml"},
                                              {l.dir.file("bad.xml"), "bad.xml"}});
  EXPECT_EQ(Lists::lines(id),
            "good.xml: the dump matches 1 entry\n  g: rom r, good\n"
            "cannot open missing.xml: No such file or directory\n"
            "cannot read bad.xml as a ROM list: line 1, column 28: mismatched tag\n");
  EXPECT_EQ(id.lists[1].scan.status, EXIT_NO_IMAGE);
  EXPECT_EQ(id.lists[2].scan.status, EXIT_BAD_IMAGE);
  EXPECT_EQ(id.status(), EXIT_NO_IMAGE);
  EXPECT_EQ(identifyDump(dump, {{l.dir.path().string(), "folder"}}).lists[0].scan.status, EXIT_NO_IMAGE);
  EXPECT_EQ(identifyDump(dump, {}).status(), EXIT_DONE) << "without lists, only checksums and notes";
}

// Lists that are not well-formed are refused where xmllint refuses them, on
// the line its first complaint names; the column is where expat stopped.
TEST(DumpIdentity, AListThatIsNotWellFormedIsRefusedWithItsLineAndColumn) {
  Lists l;
  const struct {
    const char* what;
    std::string xml;
    std::string where;
  } cases[] = {
      {"an unclosed set", "<mame>\n<machine name=\"a\">\n</mame>\n", "line 3, column 3: mismatched tag"},
      {"an attribute without quotes", "<mame>\n  <machine name=a>",
       "line 2, column 17: not well-formed (invalid token)"},
      {"a list cut short", "<mame>\n<machine name=\"a\">", "line 2, column 19: no element found"},
      {"an undefined entity", "<mame><machine name=\"&nothing;\"/></mame>", "line 1, column 7: undefined entity"},
      {"no XML at all", std::string("\x89PNG\r\n\x1a\n", 8), "line 1, column 1: not well-formed (invalid token)"},
      {"an empty file", "", "line 1, column 1: no element found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(l.dir.file("list.xml"), c.xml);
    int xmllint = 0;
    const std::string said = commandOutput("xmllint --noout " + l.dir.file("list.xml") + " 2>&1", &xmllint);
    EXPECT_NE(xmllint, 0) << "xmllint takes it";
    const std::string line = said.substr(said.find(".xml:") + 5, said.find(": ") - said.find(".xml:") - 5);
    EXPECT_TRUE(c.where.starts_with("line " + line + ",")) << said;
    const DumpIdentity id = identifyDump(program(512, 6), {{l.dir.file("list.xml"), "list.xml"}});
    EXPECT_EQ(id.status(), EXIT_BAD_IMAGE);
    EXPECT_EQ(Lists::lines(id), "cannot read list.xml as a ROM list: " + c.where + "\n");
  }
}

// The billion laughs: ten levels of ten references would expand to gigabytes;
// expat stops it at its amplification limit.
TEST(DumpIdentity, AnEntityBombIsRefused) {
  Lists l;
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE mame [\n<!ENTITY l0 \"laughing\">\n";
  for (int i = 1; i <= 10; ++i) {
    xml += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) xml += "&l" + std::to_string(i - 1) + ";";
    xml += "\">\n";
  }
  xml += "]>\n<mame><machine name=\"bomb\"><description>&l10;</description></machine></mame>\n";
  const DumpIdentity id = l.identify(program(512, 7), xml);
  EXPECT_EQ(id.status(), EXIT_BAD_IMAGE);
  EXPECT_NE(Lists::lines(id).find("amplification"), std::string::npos) << Lists::lines(id);
}

// External entities, general or parameter, and an external DTD are never
// opened: their files' text never reaches a description.
TEST(DumpIdentity, NothingTheListPointsToIsLoaded) {
  Lists l;
  const Bytes dump = program(256, 8);
  const Figures f = pythonFigures(l.dir, dump);
  writeFile(l.dir.file("secret.txt"), "SECRET");
  writeFile(l.dir.file("defs.ent"), "<!ENTITY inner \"SECRET\">");
  writeFile(l.dir.file("list.dtd"), "<!ATTLIST rom status CDATA \"baddump\">");
  const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE mame SYSTEM \"" + l.dir.file("list.dtd") +
                          "\" [\n<!ENTITY outer SYSTEM \"" + l.dir.file("secret.txt") +
                          "\">\n"
                          "<!ENTITY % defs SYSTEM \"" +
                          l.dir.file("defs.ent") +
                          "\">\n%defs;\n]>\n"
                          "<mame><machine name=\"m\"><description>a&outer;b&inner;c</description>"
                          "<rom name=\"r\" size=\"256\" crc=\"" +
                          f.crc + "\" sha1=\"" + f.sha1 + "\"/></machine></mame>\n";
  const DumpIdentity id = l.identify(dump, xml);
  EXPECT_EQ(Lists::lines(id), "list.xml: the dump matches 1 entry\n  m \"abc\": rom r, good\n");
}

// What a list says is shown, never obeyed: no control character reaches the terminal.
TEST(DumpIdentity, ListTextCannotReachTheTerminalAsControls) {
  Lists l;
  const Bytes dump = program(256, 9);
  const Figures f = pythonFigures(l.dir, dump);
  const DumpIdentity id = l.identify(
      dump,
      "<datafile><game name=\"g&#x9b;2J\"><description>  Two\n\t lines&#127;  </description><rom name=\"r&#13;\" "
      "size=\"256\" crc=\"" +
          f.crc + "\"/></game></datafile>");
  EXPECT_EQ(Lists::lines(id),
            "list.xml: the dump matches 1 entry\n  g 2J \"Two lines\": rom r, good (CRC32 only: the entry gives no "
            "SHA-1)\n");
}

}  // namespace
}  // namespace prog48
