// Identification against ROM lists written here in the three XML shapes
// (MAME's machine list, a Logiqx datafile, a MAME software list), a clrmamepro
// datafile, and gzip and zip containers made by Python: the entries' figures
// come from Python's zlib and hashlib, so a match also shows the program's own
// checksums agree with them. Then the statuses an entry can carry, each hash
// rule, shared ROMs with parents and clones and the family's programs, a
// CRC32 collision, blank dumps, lists that are not well-formed (judged by
// xmllint too) or of no shape, an entity bomb, entities that point outside
// the list, and one read of a list for several dumps.
#include "dump/dump_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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
  std::string md5;
};

// The dump's CRC32, SHA-1 and MD5 as Python's zlib and hashlib give them.
Figures pythonFigures(const TempDir& dir, const Bytes& bytes) {
  const std::string file = dir.file("dump.bin");
  writeFile(file, std::string(bytes.begin(), bytes.end()));
  const std::string out = commandOutput(
      "python3 -c 'import sys, zlib, hashlib; b = open(sys.argv[1], \"rb\").read(); "
      "print(\"%08x %s %s\" % (zlib.crc32(b), hashlib.sha1(b).hexdigest(), hashlib.md5(b).hexdigest()), "
      "end=\"\")' " +
      file);
  EXPECT_EQ(out.size(), 82u) << out;
  return {out.substr(0, 8), out.substr(9, 40), out.substr(50)};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes packed by Python, so each container is judged as another tool makes
// it: "gzip", the gzip of the first member's text (its gzip module); "zip", a
// deflated zip archive of the members, each a name and its text (zipfile).
std::string pythonPacked(const TempDir& dir, const std::string& kind,
                         const std::vector<std::pair<std::string, std::string>>& members) {
  std::string args;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string from = dir.file("member" + std::to_string(i));
    writeFile(from, members[i].second);
    args += " '" + members[i].first + "' " + from;
  }
  const std::string packed = dir.file("packed");
  int status = 0;
  const std::string said = commandOutput(
      "python3 -c 'import sys, gzip, zipfile\n"
      "kind, out, rest = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
      "if kind == \"gzip\":\n  open(out, \"wb\").write(gzip.compress(open(rest[1], \"rb\").read()))\n"
      "else:\n  z = zipfile.ZipFile(out, \"w\", zipfile.ZIP_DEFLATED)\n"
      "  for i in range(0, len(rest), 2): z.writestr(rest[i], open(rest[i + 1], \"rb\").read())\n"
      "  z.close()' " +
          kind + " " + packed + args + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << said;
  return readFile(packed);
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
    std::string title;  // the list's own name and version, as its header gives them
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
       "  qixm \"Qix & Co (MCU)\": rom mcu.ic1, region mcu, good", "list.xml: MAME 0.251\n"},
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
       "  kbd8049 \"Keyboard controller\": rom kbd.bin, good", "list.xml: Keyboards\n"},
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
       "  synth_mcu:poly8 \"Poly-8 panel\": rom panel.bin, region mcu, good", "list.xml: synth_mcu\n"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const DumpIdentity id = l.identify(dump, s.xml);
    EXPECT_EQ(Lists::lines(id), s.title + "list.xml: the dump matches 1 entry\n" + s.line + "\n");
    EXPECT_TRUE(id.knownGood());
    EXPECT_EQ(id.status(), EXIT_DONE);
  }
}

// Size and every hash the entry gives must agree; a piece with no name or no
// hash is no entry at all.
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
      {"a SHA-1 alone", "<rom name=\"a\" size=\"1024\" sha1=\"" + f.sha1 + "\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, good\n", EXIT_DONE},
      {"an MD5 alone", "<rom name=\"a\" size=\"1024\" md5=\"" + upper(f.md5) + "\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, good (MD5 only: the entry gives no SHA-1)\n", EXIT_DONE},
      {"every hash",
       "<rom name=\"a\" size=\"1024\" crc=\"" + f.crc + "\" md5=\"" + f.md5 + "\" sha1=\"" + f.sha1 + "\"/>",
       "list.xml: the dump matches 1 entry\n  m \"M\": rom a, good\n", EXIT_DONE},
      {"a wrong MD5 beside the right CRC32 and SHA-1",
       "<rom name=\"a\" size=\"1024\" crc=\"" + f.crc + "\" md5=\"" + std::string(32, '0') + "\" sha1=\"" + f.sha1 +
           "\"/>",
       "list.xml: same CRC32 and SHA-1, different MD5: not this dump (1 entry)\n  m \"M\": rom a, good\n"
       "list.xml: no match; the list holds 1 entry of 1,024 bytes\n",
       EXIT_DIFFERENT},
      {"a piece without a name (a loadflag's continuation)",
       "<rom size=\"1024\" crc=\"" + f.crc + "\" loadflag=\"continue\"/>",
       "list.xml: no match; the list holds 0 entries of 1,024 bytes\n", EXIT_DIFFERENT},
      {"an entry without a hash", "<rom name=\"a\" size=\"1024\"/>",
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
    EXPECT_EQ(Lists::lines(id), "list.xml: MAME 0.251\n" + c.lines);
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
  std::string expected = "list.xml: MAME 0.251\nlist.xml: the dump matches 8 entries\n";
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
            "list.xml: MAME 0.251\n"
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
  EXPECT_EQ(id.lists[1].read.status, EXIT_NO_IMAGE);
  EXPECT_EQ(id.lists[2].read.status, EXIT_BAD_IMAGE);
  EXPECT_EQ(id.status(), EXIT_NO_IMAGE);
  EXPECT_EQ(identifyDump(dump, {{l.dir.path().string(), "folder"}}).lists[0].read.status, EXIT_NO_IMAGE);
  EXPECT_EQ(identifyDump(dump, Lookups{}).status(), EXIT_DONE) << "without lists, only checksums and notes";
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
  EXPECT_EQ(Lists::lines(id), "list.xml: MAME\nlist.xml: the dump matches 1 entry\n  m \"abc\": rom r, good\n");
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

// One datafile in each shape a list comes in: the same entry is found, with
// the list's name and version and the set's parent, whatever the shape; a
// zip's files that are no list are passed over.
TEST(DumpIdentity, EveryShapeOfAListFindsTheSameEntry) {
  Lists l;
  const Bytes dump = program(2048, 10);
  const Figures f = pythonFigures(l.dir, dump);
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<datafile><header><name>Keyboards</name><version>2.1</version></header>\n"
      "<game name=\"kbd\"><description>Keyboard</description></game>\n"
      "<game name=\"kbdb\" cloneof=\"kbd\"><description>Keyboard (B)</description><rom name=\"kbd.bin\" "
      "size=\"2048\" crc=\"" +
      f.crc + "\" md5=\"" + f.md5 + "\" sha1=\"" + f.sha1 + "\"/></game>\n</datafile>\n";
  const std::string dat =
      "clrmamepro (\n\tname \"Keyboards\"\n\tversion 2.1\n)\n\ngame (\n\tname kbd\n"
      "\tdescription \"Keyboard\"\n)\n\ngame (\n\tname kbdb\n\tcloneof kbd\n"
      "\tdescription \"Keyboard (B)\"\n\trom ( name kbd.bin size 2048 crc " +
      upper(f.crc) + " md5 " + f.md5 + " sha1 " + f.sha1 + " )\n)\n";
  const struct {
    const char* what;
    std::string bytes;
  } shapes[] = {
      {"XML", xml},
      {"a clrmamepro datafile", dat},
      {"XML in gzip", pythonPacked(l.dir, "gzip", {{"", xml}})},
      {"a clrmamepro datafile in a zip beside a readme",
       pythonPacked(l.dir, "zip", {{"readme.txt", "Not a list.\n"}, {"kbd.dat", dat}})},
      {"XML in gzip in a zip", pythonPacked(l.dir, "zip", {{"kbd.xml.gz", pythonPacked(l.dir, "gzip", {{"", xml}})}})},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const DumpIdentity id = l.identify(dump, shape.bytes);
    EXPECT_EQ(Lists::lines(id),
              "list.xml: Keyboards 2.1\nlist.xml: the dump matches 1 entry\n"
              "  kbdb \"Keyboard (B)\", a clone of kbd: rom kbd.bin, good\n");
    EXPECT_EQ(id.status(), EXIT_DONE);
  }
}

// A file of no shape that is read is refused (65) by what it is; a
// clrmamepro datafile that goes wrong is refused at its line and column.
TEST(DumpIdentity, AFileThatIsNoListIsRefusedByWhatItIs) {
  Lists l;
  const std::string gzipped = pythonPacked(l.dir, "gzip", {{"", MAME_HEAD + "</mame>\n"}});
  const struct {
    const char* what;
    std::string bytes;
    std::string said;  // after "cannot read list.xml as a ROM list: ", up to its end
  } cases[] = {
      {"a 7z archive", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), "7z archives are not read: unpack it first"},
      {"a picture", std::string("\x89PNG\r\n\x1a\n", 8),
       "it is binary data, not a list (a dump? identify takes dumps as FILE, not with --dat)"},
      {"some text", "Keyboard dumps, 1987\n", "it is text, but neither XML nor a clrmamepro datafile"},
      {"a zip of dumps",
       pythonPacked(l.dir, "zip", {{"a.bin", std::string(1024, '\x12')}, {"b.bin", std::string(1024, '\x34')}}),
       "a zip of 2 files, none of them a list: give ROMs with --roms or as dumps"},
      {"a gzip cut short", gzipped.substr(0, gzipped.size() - 12),
       "the gzip data is cut short after " + std::to_string(gzipped.size() - 12) + " bytes"},
      {"a block left open", "clrmamepro (\n\tname x\n",
       "line 3, column 1: the list ends inside the block opened on line 1 (a \")\" is missing)"},
      {"a parenthesis that closes nothing", "game ( name a )\n)\n", "line 2, column 1: \")\" with no block open"},
      {"a string left open", "game (\n\tname \"a\n)\n", "line 2, column 7: a quoted string is not closed"},
      {"a name without its block", "game ( name a )\nrom\n", "line 2, column 1: \"rom\" is not followed by \"(\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DumpIdentity id = l.identify(program(512, 11), c.bytes);
    EXPECT_EQ(Lists::lines(id), "cannot read list.xml as a ROM list: " + c.said + "\n");
    EXPECT_EQ(id.status(), EXIT_BAD_IMAGE);
  }
}

// Where many sets hold the ROM: the family's own program first (its region a
// processor of this family's, not an 8051's), named as a device where its set
// is one; then each parent in the list's order with its clones after it,
// whichever came first; a set that uses a BIOS is no clone.
TEST(DumpIdentity, TheFamilysProgramFirstThenParentsWithTheirClones) {
  Lists l;
  const Bytes dump = program(2048, 13);
  const Figures f = pythonFigures(l.dir, dump);
  const auto rom = [&](const std::string& region) {
    return "<rom name=\"a.bin\" size=\"2048\" crc=\"" + f.crc + "\" sha1=\"" + f.sha1 + "\" region=\"" + region +
           "\"/>";
  };
  const std::string xml = MAME_HEAD + "<machine name=\"c2\" cloneof=\"p2\" romof=\"p2\">" + rom("maincpu") +
                          "</machine>\n<machine name=\"p1\">" + rom("maincpu") + "</machine>\n<machine name=\"p2\">" +
                          rom("maincpu") + "</machine>\n<machine name=\"p1c\" cloneof=\"p1\" romof=\"p1\">" +
                          rom("maincpu") + "</machine>\n<machine name=\"biosuser\" romof=\"somebios\">" +
                          rom("maincpu") + "</machine>\n<machine name=\"kbc\" isdevice=\"yes\">" + rom("mcu") +
                          "<chip type=\"cpu\" tag=\":mcu\" name=\"Intel 8042AH\"/></machine>\n"
                          "<machine name=\"other\">" +
                          rom("mcu") +
                          "<chip type=\"cpu\" tag=\"mcu\" name=\"Intel 8051\"/></machine>\n"
                          "<machine name=\"sound\">" +
                          rom("audiocpu") +
                          "<chip type=\"cpu\" tag=\"audiocpu\" name=\"M58715\"/></machine>\n</mame>\n";
  const DumpIdentity id = l.identify(dump, xml);
  EXPECT_EQ(Lists::lines(id),
            "list.xml: MAME 0.251\nlist.xml: the dump matches 8 entries\n"
            "  kbc (a device): rom a.bin, region mcu, good: the program of its Intel 8042AH\n"
            "  sound: rom a.bin, region audiocpu, good: the program of its M58715\n"
            "  p1: rom a.bin, region maincpu, good\n"
            "  p1c, a clone of p1: rom a.bin, region maincpu, good\n"
            "  p2: rom a.bin, region maincpu, good\n"
            "  and 3 more\n");
  for (const RomMatch& m : id.lists[0].whole.matches) {
    SCOPED_TRACE(m.set);
    EXPECT_EQ(m.processor, m.set == "kbc" ? "Intel 8042AH" : m.set == "sound" ? "M58715" : "");
    EXPECT_EQ(m.parent.empty(), m.set != "c2" && m.set != "p1c");
  }
}

// A chip that reads one value everywhere matches every list's blank entries:
// they are said, and prove nothing (1).
TEST(DumpIdentity, ABlankDumpProvesNothing) {
  Lists l;
  const Bytes blank(2048, 0);
  const Figures f = pythonFigures(l.dir, blank);
  const DumpIdentity id = l.identify(blank, "<datafile><game name=\"g\"><rom name=\"erased.bin\" size=\"2048\" crc=\"" +
                                                f.crc + "\" sha1=\"" + f.sha1 + "\"/></game></datafile>");
  const std::string lines = Lists::lines(id);
  EXPECT_TRUE(
      lines.ends_with("list.xml: the dump matches 1 entry\n  g: rom erased.bin, good\n"
                      "a blank chip matches any list's blank entries: these matches say nothing of the dump\n"))
      << lines;
  EXPECT_FALSE(id.knownGood());
  EXPECT_EQ(id.status(), EXIT_DIFFERENT);
}

// A list is read once for every dump: a FIFO, which can be read only once,
// serves three; the list's name is said with the first dump only.
TEST(DumpIdentity, OneReadOfAListServesEveryDump) {
  Lists l;
  const Bytes a = program(1024, 14), b = program(2048, 15), c = program(1024, 16);
  const Figures fa = pythonFigures(l.dir, a), fb = pythonFigures(l.dir, b);
  const std::string list = "clrmamepro ( name Pipe )\ngame ( name ga rom ( name a size 1024 crc " + fa.crc +
                           " ) )\ngame ( name gb rom ( name b size 2048 sha1 " + fb.sha1 + " ) )\n";
  const std::string fifo = l.dir.file("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { writeFile(fifo, list); });
  const std::vector<DumpIdentity> ids = identifyDumps({a, b, c}, {{fifo, "fifo"}});
  writer.join();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(Lists::lines(ids[0]),
            "fifo: Pipe\nfifo: the dump matches 1 entry\n  ga: rom a, good (CRC32 only: the entry gives no SHA-1)\n");
  EXPECT_EQ(Lists::lines(ids[1]), "fifo: the dump matches 1 entry\n  gb: rom b, good\n");
  EXPECT_EQ(Lists::lines(ids[2]), "fifo: no match; the list holds 1 entry of 1,024 bytes\n");
}

// The nearest ROM files of dumps no list names, from a folder and the zips in
// it (made by Python), in one pass for every dump: the same bytes, the halves
// relation both ways, a flipped bit with its place; at most three, none
// farther than a quarter of the bits; a dump a list names is not looked for.
TEST(DumpIdentity, TheNearestRomFilesOfADumpNoListNames) {
  Lists l;
  const Bytes dump = program(2048, 17), small = program(1024, 18), known = program(1024, 19);
  Bytes flipped = dump, many = dump, twice = small;
  flipped[0x123] ^= 0x08;
  for (std::size_t i = 0; i < 40; i += 2) many[i] ^= 0x11;
  twice.insert(twice.end(), 1024, 0x5A);
  const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  std::filesystem::create_directories(l.dir / "romset" / "sub");
  writeFile(l.dir.file("romset/dd.zip"), pythonPacked(l.dir, "zip",
                                                      {{"26ae-0.bin", text(flipped)},
                                                       {"lower.bin", text(Bytes(dump.begin(), dump.begin() + 1024))}}));
  writeFile(l.dir.file("romset/sub/many.bin"), text(many));
  writeFile(l.dir.file("romset/sub/far.bin"), text(program(2048, 20)));
  writeFile(l.dir.file("romset/big.bin"), text(twice));
  writeFile(l.dir.file("romset/known.bin"), text(known));
  const Figures k = pythonFigures(l.dir, known);
  writeFile(l.dir.file("list.xml"), "<datafile><game name=\"g\"><rom name=\"k\" size=\"1024\" crc=\"" + k.crc +
                                        "\" sha1=\"" + k.sha1 + "\"/></game></datafile>");
  const Lookups where{{{l.dir.file("list.xml"), "list.xml"}}, {{l.dir.file("romset"), "romset"}}, {}};
  std::vector<DumpIdentity> ids = identifyDumps({dump, small, known}, where);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_TRUE(Lists::lines(ids[0]).ends_with(
      "list.xml: no match; the list holds 0 entries of 2,048 bytes\n"
      "roms: its lower half is romset/dd.zip:lower.bin\n"
      "roms: differs from romset/dd.zip:26ae-0.bin in 1 bit (0x123 bit 3): a weak cell, or a bit the read lost\n"
      "roms: differs from romset/sub/many.bin in 40 bits at 20 locations (the first 0x000 bit 0)\n"))
      << Lists::lines(ids[0]);
  EXPECT_EQ(ids[0].status(), EXIT_DIFFERENT);
  EXPECT_TRUE(Lists::lines(ids[1]).ends_with("roms: it is the lower half of romset/big.bin\n")) << Lists::lines(ids[1]);
  EXPECT_EQ(Lists::lines(ids[2]), "list.xml: the dump matches 1 entry\n  g: rom k, good\n") << "named: not looked for";

  // The same bytes in a ROM file are a match, said as one.
  writeFile(l.dir.file("romset/sub/copy.bin"), text(dump));
  ids = identifyDumps({dump}, where);
  EXPECT_NE(Lists::lines(ids[0]).find("roms: the same bytes as romset/sub/copy.bin\n"), std::string::npos)
      << Lists::lines(ids[0]);
  EXPECT_EQ(ids[0].status(), EXIT_DONE);
  EXPECT_EQ(ids[0].nearest->nearest.size(), 3u);
}

}  // namespace
}  // namespace prog48
