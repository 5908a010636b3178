// The command line as a table of argument lines: what each runs, or the
// status and the reason it is refused with.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_rows.h"
#include "parport/parport_backends.h"
#include "sim/sim_backend.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

// The words as prog48-sim (simulated) or prog48 takes them, each with its own rows, as its main() gives them.
ParsedArguments parseWords(std::vector<std::string> words, bool simulated) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  SimBackend sim;
  PpdevBackend ppdev;
  DirectBackend direct;
  if (simulated) {
    return parseArguments("prog48-sim", commandRows(),
                          withSiblingOptions(simulatorBackends(sim), parallelPortBackends(ppdev, &direct)), argc,
                          argv.data());
  }
  return parseArguments("prog48", commandRows(),
                        withSiblingOptions(parallelPortBackends(ppdev, &direct), simulatorBackends(sim)), argc,
                        argv.data());
}

ParsedArguments parse(const std::string& line, bool simulated = true) {
  std::vector<std::string> words{simulated ? "prog48-sim" : "prog48"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return parseWords(words, simulated);
}

TEST(Arguments, LinesThatRun) {
  const struct {
    const char* line;
    const char* command;  // its word; empty for the menu
    const char* file;
    std::uint32_t start;
    std::uint32_t rangeCount;
    ImageFormat format;
  } cases[] = {
      {"", "", "", 0, 2048, ImageFormat::Guess},
      {"read out.hex", "read", "out.hex", 0, 2048, ImageFormat::Guess},
      {"read - --start 0x100 --count 16", "read", "-", 0x100, 16, ImageFormat::Guess},
      {"--start $7f0 read x.bin", "read", "x.bin", 0x7F0, 16, ImageFormat::Guess},  // before the command
      {"write fw.hex --format srec --start 10", "write", "fw.hex", 10, 2038, ImageFormat::SRecord},
      {"verify fw.bin --format raw", "verify", "fw.bin", 0, 2048, ImageFormat::Raw},
      {"blank --count 2048", "blank", "", 0, 2048, ImageFormat::Guess},
      {"blank --chip 8748", "blank", "", 0, 1024, ImageFormat::Guess},
      {"blank --start 2047 --count 1", "blank", "", 2047, 1, ImageFormat::Guess},
      {"blank --start -0", "blank", "", 0, 2048, ImageFormat::Guess},
      {"write fw.hex --offset 0x100", "write", "fw.hex", 0, 2048, ImageFormat::Guess},
      {"-q blank", "blank", "", 0, 2048, ImageFormat::Guess},
      {"--chip-file c.bin", "", "", 0, 2048, ImageFormat::Guess},
      {"--trace t.vcd", "", "", 0, 2048, ImageFormat::Guess},
      {"ports", "ports", "", 0, 2048, ImageFormat::Guess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedArguments p = parse(c.line);
    ASSERT_TRUE(p.run) << p.message;
    EXPECT_EQ(p.run->command ? p.run->command->word : "", c.command);
    EXPECT_EQ(p.run->file, c.file);
    EXPECT_EQ(p.run->start, c.start);
    EXPECT_EQ(p.run->rangeCount(), c.rangeCount);
    EXPECT_EQ(p.run->format, c.format);
  }
  EXPECT_EQ(parse("--chip-file c.bin blank").run->port.value("--chip-file"), "c.bin");
  EXPECT_TRUE(parse("blank --quiet --trace t.vcd").run->quiet);
  const ParsedArguments shifted = parse("verify fw.hex --offset 0x40");
  EXPECT_TRUE(shifted.run->offsetGiven);
  EXPECT_EQ(shifted.run->offset, 0x40u);
  EXPECT_FALSE(shifted.run->startGiven);
  EXPECT_TRUE(parse("write fw.bin --start 0").run->startGiven);
  // Only the first "=" ends an option's name.
  const ParsedArguments worn = parse("blank --weak=0x10=7,0x11=0");
  ASSERT_TRUE(worn.run) << worn.message;
  EXPECT_EQ(worn.run->port.value("--weak"), "0x10=7,0x11=0");
}

// --dat takes one list each time it is given, and the command's files stand
// before, between or after the options: a word after a list is a file.
TEST(Arguments, EachDatTakesOneListWhereverTheFilesStand) {
  using Words = std::vector<std::string>;
  const struct {
    const char* line;
    Words files;  // identify's; read's and verify's one file alone
    Words lists;
  } cases[] = {
      {"identify --dat l.xml a.bin b.bin", {"a.bin", "b.bin"}, {"l.xml"}},
      {"identify a.bin --dat l.xml b.bin", {"a.bin", "b.bin"}, {"l.xml"}},
      {"identify a.bin b.bin --dat l.xml", {"a.bin", "b.bin"}, {"l.xml"}},
      {"--dat l.xml identify a.bin b.bin", {"a.bin", "b.bin"}, {"l.xml"}},
      {"identify --format raw a.bin --dat=l.xml b.bin", {"a.bin", "b.bin"}, {"l.xml"}},
      {"identify a.bin --dat l1.xml l2.xml", {"a.bin", "l2.xml"}, {"l1.xml"}},
      {"identify --dat l1.xml a.bin --dat l2.xml", {"a.bin"}, {"l1.xml", "l2.xml"}},
      {"read --dat l.xml out.bin --count 4", {"out.bin"}, {"l.xml"}},
      {"verify --dat l1.xml --dat l2.xml fw.bin", {"fw.bin"}, {"l1.xml", "l2.xml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedArguments p = parse(c.line);
    ASSERT_TRUE(p.run) << p.message;
    EXPECT_EQ(p.run->command->files == Files::One ? Words{p.run->file} : p.run->files, c.files);
    EXPECT_EQ(p.run->lists, c.lists);
  }
  EXPECT_EQ(parse("identify a.bin --dat").message, "--dat needs FILE after it");
}

TEST(Arguments, LinesRefusedWithAReasonAndTheUsageLine) {
  const struct {
    const char* line;
    bool simulated;
    const char* reason;
  } cases[] = {
      {"blank --start -1", true, "--start -1: a negative number"},
      {"read x --count -5", true, "--count -5: a negative number"},
      {"blank --start 2048", true, "--start 2048: past the chip's last location, 0x7ff"},
      {"blank --chip 8748 --start 0x400", true, "--start 0x400: past the chip's last location, 0x3ff"},
      {"blank --start 2000 --count 49", true, "--count 49: the range runs past the chip's last location, 0x7ff"},
      {"read x --count 12x", true, "--count 12x: not a number"},
      {"read x --start 0x", true, "--start 0x: not a number"},
      {"read x --count -abc", true, "--count -abc: not a number"},
      {"blank --count -0", true, "--count -0: no location to check"},
      // Numbers past 32 bits (and past 64) get their option's own range.
      {"read x --count 99999999999", true, "--count 99999999999: the range runs past the chip's last location, 0x7ff"},
      {"blank --start 0x100000000", true, "--start 0x100000000: past the chip's last location, 0x7ff"},
      {"verify x --offset 99999999999999999999999", true, "past the chip's last location, 0x7ff"},
      {"read x --passes 99999999999", true, "--passes 99999999999: from 1 to 16"},
      {"read x --passes abc", true, "--passes abc: not a number"},
      {"blank --seed 4294967296", true, "--seed 4294967296: at most 4294967295"},
      {"blank --weak 0x10=99999999999", true, "--weak 0x10=99999999999: 99999999999 is not from 0 to 1000000"},
      {"blank --weak 0x10=3,16=5", true, "--weak 0x10=3,16=5: location 0x010 named twice"},
      {"blank --flaky 7=1,8=2,$7=4", true, "location 0x007 named twice"},
      // "--option=" is an empty value, never the word after it.
      {"--trace= --quiet", true, "--trace: an empty value, where FILE is needed"},
      {"blank --count= 5", true, "--count: an empty value, where N is needed"},
      {"blank --chip-file= c.bin", true, "--chip-file: an empty value"},
      {"read x --quiet=", true, "--quiet takes no value"},
      {"write x --no-skip=maybe", true, "--no-skip takes no value"},
      {"blank --wait=no", true, "--wait takes no value"},
      {"blank --start", true, "--start needs N after it"},
      {"read x --count 2 --count 3", true, "--count given more than once"},
      {"--chip-file a.bin blank --chip-file b.bin", true, "--chip-file given more than once"},
      {"erase", false,
       "erase is prog48-sim's command: it erases the simulated chip in its chip file; a real chip is erased by "
       "ultraviolet light"},
      {"read", true, "read needs a FILE: name a file, or - for standard output"},
      {"read --bogus", true, "--bogus: no such option (prog48-sim --help lists them)"},
      {"verify -x", true, "-x: no such option"},
      {"blank extra", true, "extra: blank takes no FILE"},
      {"read a b", true, "b: read takes one FILE"},
      {"read -- -a b", true, "b: read takes one FILE"},
      // After "--" a word that looks like an option is a file too many, not an unknown option.
      {"read -- -y.bin --count 4", true, "--count: read takes one FILE"},
      {"read x -- -y.bin", true, "-y.bin: read takes one FILE"},
      {"blank -- -x", true, "-x: blank takes no FILE"},
      // A command's word after "--" is a file, which the menu does not take.
      {"-- read x.bin", true,
       "read: a file, as every word after -- is, and the menu takes no FILE; the command goes before -- (prog48-sim "
       "read -- FILE)"},
      {"--quiet -- blank", true, "blank: a file, as every word after -- is, and the menu takes no FILE"},
      {"-- x.bin", true, "x.bin: a file, as every word after -- is"},
      {"read x --count 0", true, "--count 0: no location to read (what it wrote could not be read back)"},
      {"read x --offset 4", true, "--offset goes with write and verify"},
      {"verify x --offset 2048", true, "--offset 2048: past the chip's last location, 0x7ff"},
      {"ports --start 4", true, "--start does not go with ports, which touches no port"},
      {"ports --trace t.vcd", true, "--trace does not go with ports, which touches no port"},
      // A backend's option that ports does not take, and a command's option before any command.
      {"ports --seed 4", true, "--seed does not go with ports, which touches no port"},
      {"--no-skip", true, "--no-skip needs a command (write)"},
      {"read x --bogus", true, "--bogus: no such option (prog48-sim --help lists them)"},
      {"-x", false, "-x: no such option (prog48 --help lists them)"},
      {"read x --format elf", true, "--format elf: raw, ihex or srec"},
      // A format named by an extension of its row means that row; another word, the nearest one.
      {"read x --format hex", true, "--format hex: raw, ihex or srec; did you mean ihex?"},
      {"read x --format .S19", true, "--format .S19: raw, ihex or srec; did you mean srec?"},
      {"write x --format bin", true, "--format bin: raw, ihex or srec; did you mean raw?"},
      {"read x --format ihexx", true, "--format ihexx: raw, ihex or srec; did you mean ihex?"},
      {"blank --chip 8794", true, "8742AH; did you mean 8749?"},
      {"blank --chip 8742ah", true, "8742AH; did you mean 8742AH?"},
      {"blank --chip 8051", true,
       "--chip 8051: 8748, 8749, 8048, 8049, 8050, 8041A, 8041, 8741A, 8741, 8042, 8742, 8041AH, 8741AH, 8042AH or "
       "8742AH"},
      {"write x --chip 8049", true, "the 8049 is a mask-ROM part: it can be read, not programmed"},
      {"blank --chip 8048", false, "the 8048 is a mask-ROM part: it can be read, not programmed"},
      {"write x --count 4", true, "--count goes with read and blank"},
      {"blank --format raw", true,
       "--format goes with read, write, verify and identify (the commands that take a file)"},
      {"--start 5", true, "--start needs a command"},
      {"--quiet", true, "--quiet needs a command"},
      {"blank --port /dev/parport0", true, "--port goes with prog48, which drives the chip in the adapter"},
      {"--port=0x378", true, "--port goes with prog48"},
      {"blank --chip-file c.bin", false, "--chip-file"},
      {"blank --weak=0x10=7", false, "--weak goes with prog48-sim, whose chip is simulated"},
      {"read x --seed 4", false, "--seed goes with prog48-sim"},
      {"read x --chip 8742AH --locked", false, "--locked goes with prog48-sim"},
      {"read x --chip 8742 --locked", true, "--locked: the 8742 has no security bit (the 8741AH and 8742AH have one)"},
      {"read x --locked", true, "--locked: the 8749 has no security bit"},
      {"blank --port parport0", false, "--port parport0: neither a device path nor a port address"},
      {"blank --port 0", false, "--port 0: neither a device path nor a port address"},
      {"blank --port 0xfffe", false, "--port 0xfffe: neither a device path nor a port address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedArguments p = parse(c.line, c.simulated);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, EXIT_USAGE);
    EXPECT_EQ(p.out, "");
    const std::string program = c.simulated ? "prog48-sim" : "prog48";
    EXPECT_NE(p.message.find(c.reason), std::string::npos) << p.message;
    // One line of reason, then the usage line.
    EXPECT_EQ(p.message.find('\n'), std::string::npos) << p.message;
    EXPECT_TRUE(p.usage.starts_with("usage: " + program + " read|write|verify FILE [options] | ")) << p.usage;
    EXPECT_EQ(std::count(p.usage.begin(), p.usage.end(), '\n'), 1) << p.usage;
  }
}

// Every option of the other program's backends, as their rows give them, is
// named as that program's, so a backend's new option is never told as unknown
// by the program that lacks it.
TEST(Arguments, TheOtherProgramsBackendOptionsAreNamedAsItsOwn) {
  SimBackend sim;
  PpdevBackend ppdev;
  DirectBackend direct;
  const struct {
    bool simulated;
    std::vector<PortBackend*> otherRows;
    const char* otherProgram;
  } cases[] = {
      {false, {&sim}, "prog48-sim"},
      {true, {&ppdev, &direct}, "prog48"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (PortBackend* row : c.otherRows) {
      if (!row->portForms().empty()) names.push_back("--port");
      for (const BackendOption& o : row->options()) names.push_back(o.name);
    }
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const ParsedArguments p = parseWords({c.simulated ? "prog48-sim" : "prog48", "blank", name}, c.simulated);
      EXPECT_EQ(p.status, EXIT_USAGE);
      EXPECT_NE(p.message.find(name + " goes with " + c.otherProgram + ","), std::string::npos) << p.message;
    }
  }
}

// A mistyped command or option is answered with the nearest the program has,
// and the commands are still listed; a word near none gets no guess.
TEST(Arguments, AnUnknownWordNamesTheNearestCommandOrOption) {
  const struct {
    const char* line;
    bool simulated;
    const char* message;
  } cases[] = {
      {"wirte fw.bin", true,
       "wirte: no such command; did you mean write? The commands are read, write, verify, blank, ports, erase and "
       "identify"},
      {"Verfy fw.bin", false,
       "Verfy: no such command; did you mean verify? The commands are read, write, verify, blank, ports and identify"},
      {"bl", true,
       "bl: no such command; did you mean blank? The commands are read, write, verify, blank, ports, erase and "
       "identify"},
      {"flash fw.bin", true,
       "flash: no such command; the commands are read, write, verify, blank, ports, erase and identify"},
      {"read x --cuont 4", true, "--cuont: no such option (prog48-sim --help lists them); did you mean --count?"},
      {"blank -passes 3", false, "-passes: no such option (prog48 --help lists them); did you mean --passes?"},
      {"blank --chip-fil=c.bin", true,
       "--chip-fil: no such option (prog48-sim --help lists them); did you mean --chip-file?"},
      // prog48 has no --seed to guess, and one letter is no guide.
      {"blank --sed 4", false, "--sed: no such option (prog48 --help lists them)"},
      {"blank -z", true, "-z: no such option (prog48-sim --help lists them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedArguments p = parse(c.line, c.simulated);
    EXPECT_EQ(p.status, EXIT_USAGE);
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(Arguments, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const char* line : {"--help", "-h", "write --help", "--version"}) {
    SCOPED_TRACE(line);
    const ParsedArguments p = parse(line, false);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 0);
    EXPECT_FALSE(p.failed());
    EXPECT_FALSE(p.out.empty());
  }
  const std::string version = std::string("prog48-sim ") + PROG48_VERSION + "\n";
  EXPECT_EQ(parse("--version").out, version);
  EXPECT_NE(parse("--help", false).out.find("--port"), std::string::npos);
  EXPECT_EQ(parse("--help", true).out.find("--port"), std::string::npos);
  // Each command's help lists the options that go with it, and only those.
  const std::string write = parse("write --help").out;
  EXPECT_NE(write.find("usage: prog48-sim write FILE [options]"), std::string::npos) << write;
  EXPECT_NE(write.find("--offset N"), std::string::npos) << write;
  EXPECT_NE(write.find("--chip-file FILE"), std::string::npos) << write;
  EXPECT_EQ(write.find("--count"), std::string::npos) << write;
  // erase cannot do without the chip file, so its usage names it; write's does not.
  const std::string erase = parse("erase --help").out;
  EXPECT_NE(erase.find("usage: prog48-sim erase --chip-file FILE [options]\n"), std::string::npos) << erase;
  const std::string blank = parse("blank --help", false).out;
  EXPECT_NE(blank.find("--count N"), std::string::npos) << blank;
  EXPECT_NE(blank.find("--port DEVICE|ADDRESS"), std::string::npos) << blank;
  EXPECT_EQ(blank.find("--format"), std::string::npos) << blank;
  const std::string identify = parse("identify --help").out;
  EXPECT_NE(identify.find("usage: prog48-sim identify FILE... [options]\n  FILE...: the dumps"), std::string::npos)
      << identify;
  EXPECT_EQ(parse("-V").out, version);
}

// Each chip: its whole range is taken, one location more is refused; the 8749 without --chip.
TEST(Arguments, EachChipTakesItsOwnRange) {
  const struct {
    const char* name;
    std::uint32_t locations;
    const char* last;
  } chips[] = {{"8748", 1024, "0x3ff"},
               {"8749", 2048, "0x7ff"},
               {"8048", 1024, "0x3ff"},
               {"8049", 2048, "0x7ff"},
               {"8050", 4096, "0xfff"}};
  for (const auto& c : chips) {
    SCOPED_TRACE(c.name);
    const std::string name(c.name);
    const std::string size = std::to_string(c.locations);
    const ParsedArguments whole = parse("read x --chip " + name + " --count " + size);
    ASSERT_TRUE(whole.run) << whole.message;
    EXPECT_EQ(whole.run->chip->name, c.name);
    EXPECT_EQ(whole.run->rangeCount(), c.locations);
    EXPECT_EQ(parse("read x --chip " + name).run->rangeCount(), c.locations);
    const std::string past = std::string("past the chip's last location, ") + c.last;
    EXPECT_NE(parse("read x --chip " + name + " --start " + size).message.find(past), std::string::npos);
    EXPECT_NE(parse("read x --chip " + name + " --count " + std::to_string(c.locations + 1)).message.find(c.last),
              std::string::npos);
  }
  EXPECT_EQ(parse("blank").run->chip->name, "8749");
  EXPECT_EQ(parse("blank").run->rangeCount(), 2048u);
}

// Empty words, as a shell passes '': no file, and no value.
TEST(Arguments, AnEmptyFileNameOrValueIsRefused) {
  const struct {
    std::vector<std::string> words;
    const char* reason;
  } cases[] = {
      {{"read", ""}, "FILE is empty: name a file, or - for standard output"},
      {{"blank", "--trace", ""}, "--trace: an empty value, where FILE is needed"},
      {{"verify", "x", "--format", ""}, "--format: an empty value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words{"prog48-sim"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ParsedArguments p = parseWords(words, true);
    EXPECT_FALSE(p.run) << c.reason;
    EXPECT_EQ(p.status, EXIT_USAGE) << c.reason;
    EXPECT_NE(p.message.find(c.reason), std::string::npos) << p.message;
  }
}

// --port's text goes to the rows as given; the rows' forms decide what is refused.
TEST(Arguments, PortIsGivenToTheRowsAsNamed) {
  ParsedArguments p = parse("--port 0x278", false);
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_FALSE(p.run->command);
  EXPECT_EQ(p.run->port.port, "0x278");
  EXPECT_EQ(p.run->port.portFrom, "--port");
  p = parse("blank --port /dev/parport1", false);
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_EQ(p.run->port.port, "/dev/parport1");
  EXPECT_EQ(parse("blank --port lpt1", false).message.substr(0, 50),
            "--port lpt1: neither a device path nor a port addr");
}

}  // namespace
}  // namespace prog48
