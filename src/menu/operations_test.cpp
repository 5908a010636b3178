// The menu and the three operations in process: a Session on an in-memory
// terminal, a fake clock and the simulated adapter, with real files.
#include "menu/operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/io_codes.h"
#include "sim/sim_adapter.h"
#include "system/exit_status.h"
#include "testing/console_fixture.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

// A fake clock that presses the interrupt key during a chosen pause.
struct InterruptingClock : FakeClock {
  MemoryTerminal* terminal = nullptr;
  int interruptAtDelay = -1;
  void delayMs(std::uint16_t ms) override {
    FakeClock::delayMs(ms);
    if (delays() == interruptAtDelay) terminal->raiseInterrupt();
  }
};

// One program run: its terminal, clock, adapter, session and a temporary folder.
struct Rig : BasicConsoleFixture<InterruptingClock> {
  Rig() : sim(clock), adapter(sim), session(console, adapter, clock) { clock.terminal = &terminal; }

  std::string path(const std::string& name) const { return dir.file(name); }

  void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::uint8_t> readFile(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Types the keys into the menu and gives the exit status the program ends with.
  int runMenuWith(const std::string& keys) {
    terminal.type(keys);
    try {
      runMenu(session);
    } catch (const ProcessEnded& ended) {
      return ended.status;
    }
    ADD_FAILURE() << "runMenu returned";
    return -1;
  }

  // What was drawn since the last screen clearing.
  std::string lastScreen() const {
    const std::string& out = terminal.output();
    const auto clear = out.rfind("\x1b[2J");
    return clear == std::string::npos ? out : out.substr(clear + 4);
  }

  std::size_t pulsesAt(std::uint16_t address) { return sim.chip().location(address).pulseLengthsNs.size(); }

  SimAdapter sim;
  AdapterPort adapter;
  Session session;
  TempDir dir{"prog48-ops"};
};

class OperationsTest : public ::testing::Test, public Rig {};

TEST_F(OperationsTest, ProgramThenCompareThenReadGivesTheFileBack) {
  const std::vector<std::uint8_t> image = {0x12, 0x34, 0xAB, 0x00, 0xFF};
  writeFile("in.bin", image);
  const int status = runMenuWith("w\r$400\r" + path("in.bin") + "\r" +   // program at 1024
                                 "c\r1024\r" + path("in.bin") + "\rx" +  // compare, x leaves the wait
                                 "\rr\r$400\r5\r" + path("out.bin") + "\r" + "q\r");
  EXPECT_EQ(status, 0);
  const std::string& out = terminal.output();
  EXPECT_NE(out.find("18 52 171 0 255 \r\n\r\n"), std::string::npos);  // the program's echo
  EXPECT_NE(out.find("18 52 171 0 255 \r\nprogramming succesfull!\r\n"), std::string::npos);
  EXPECT_NE(out.find("18 52 171 0 255 \r\nreading successfull!\r\n\r\n\r\n"), std::string::npos);
  EXPECT_EQ(readFile("out.bin"), image);
  EXPECT_EQ(sim.chip().value(1026), 0xAB);
  EXPECT_EQ(sim.contractViolations(), 0);
  EXPECT_TRUE(out.ends_with("q\r\nRemove MicroProcessor\r\n"));
  EXPECT_EQ(sim.adapterRegister(REG_MODE), MODE_REST);
}

TEST_F(OperationsTest, CompareFindsOneDifferingByteAndStillShowsEveryChipValue) {
  sim.chip().preset(7, 0x40);
  writeFile("img.bin", {0, 0x40, 0, 1});
  EXPECT_EQ(runMenuWith("c\r6\r" + path("img.bin") + "\rq\r"), 0);
  EXPECT_NE(terminal.output().find("0 64 0 0 \r\nfound error\r\n"), std::string::npos);
}

// Programming and comparing take the whole file size, up to the 65,536
// locations of the address space, and the compare counts as programming does.
TEST_F(OperationsTest, CompareCoversFilesAboveThirtyTwoKilobytes) {
  std::vector<std::uint8_t> image(40000, 0);
  writeFile("same.bin", image);
  image.back() = 1;  // differs from the erased chip only at its last byte
  writeFile("last.bin", image);
  EXPECT_EQ(runMenuWith("c\r0\r" + path("same.bin") + "\rc\r0\r" + path("last.bin") + "\rq\r"), 0);
  const std::string& out = terminal.output();
  const auto first = out.find("programming succesfull!");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("found error", first), std::string::npos);
}

TEST(Operations, RecordCountIsTheWholeSizeUpToTheAddressSpace) {
  const struct {
    std::int32_t size;
    std::uint32_t count;
  } cases[] = {{0, 0},         {1, 1},         {32767, 32767}, {32768, 32768}, {40000, 40000},
               {65535, 65535}, {65536, 65536}, {65537, 65536}, {70000, 65536}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(recordCountOf(c.size), c.count) << c.size;
}

TEST_F(OperationsTest, ProgrammingAFileOfTheWholeAddressSpaceProgramsEveryByte) {
  writeFile("full.bin", std::vector<std::uint8_t>(65537, 0));
  EXPECT_EQ(runMenuWith("w\r0\r" + path("full.bin") + "\rq\r"), 0);
  // 65,536 bytes over 2,048 aliased locations: 32 bytes of 4 pulses each per location.
  for (std::uint16_t a : {0, 1, 1000, 2047}) EXPECT_EQ(pulsesAt(a), 128u) << a;
  EXPECT_EQ(sim.contractViolations(), 0);
}

TEST_F(OperationsTest, ProgrammingWrapsPastTheLastAddress) {
  writeFile("three.bin", {0x11, 0x22, 0x33});
  EXPECT_EQ(runMenuWith("w\r-1\r" + path("three.bin") + "\rq\r"), 0);
  EXPECT_EQ(sim.chip().value(0x7FF), 0x11);  // 65535 aliases 2047
  EXPECT_EQ(sim.chip().value(0), 0x22);
  EXPECT_EQ(sim.chip().value(1), 0x33);
}

TEST_F(OperationsTest, ReadingWrapsPastTheLastAddressSoTheFileHoldsEveryByteAskedFor) {
  sim.chip().preset(0x7FF, 0xAA);
  sim.chip().preset(0, 0x55);
  EXPECT_EQ(runMenuWith("r\r65535\r2\r" + path("wrap.bin") + "\rq\r"), 0);
  EXPECT_EQ(readFile("wrap.bin"), (std::vector<std::uint8_t>{0xAA, 0x55}));
  EXPECT_NE(terminal.output().find("170 85 \r\nreading successfull!"), std::string::npos);
}

TEST_F(OperationsTest, ReadingNoBytesCreatesAnEmptyFile) {
  writeFile("old.bin", {1, 2, 3, 4});
  EXPECT_EQ(runMenuWith("r\r0\r65536\r" + path("old.bin") + "\rq\r"), 0);
  EXPECT_TRUE(readFile("old.bin").empty());
  EXPECT_NE(terminal.output().find("old.bin\r\n\r\nreading successfull!\r\n\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sim.chip().location(0).reads, 0);
}

TEST_F(OperationsTest, AFullMediumDuringReadingEndsTheProgramAtTheNextMenu) {
  EXPECT_EQ(runMenuWith("r\r0\r3\r/dev/full\r"), 101);
  EXPECT_TRUE(exit.report.starts_with("Runtime error 101 at ")) << exit.report;
  EXPECT_EQ(lastScreen(), "");                 // the banner is not shown
  EXPECT_EQ(sim.chip().location(2).reads, 1);  // every location was still read
}

TEST(Operations, BadNumbersEndReadingAndProgrammingAtOnce) {
  const struct {
    const char* keys;
    const char* notShown;
  } cases[] = {{"r\r12x\r", "number of bytes"}, {"r\r0\r1.5\r", "filename"}, {"w\r0x10\r", "filename"}};
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.runMenuWith(c.keys), ERR_BAD_NUMBER) << c.keys;
    EXPECT_TRUE(rig.exit.report.starts_with("Runtime error 106 at ")) << c.keys;
    EXPECT_EQ(rig.terminal.output().find(c.notShown), std::string::npos) << c.keys;
    EXPECT_EQ(rig.sim.chip().location(0).pulseLengthsNs.size(), 0u);
  }
}

TEST_F(OperationsTest, ABadNumberInTheCompareDoesNotEndTheProgram) {
  // The rest of the bad entry's line (its line end) becomes the next, empty,
  // menu answer, whose second line is discarded.
  EXPECT_EQ(runMenuWith("c\rzz\rxdiscarded\rq\r"), 0);
  const std::string& out = terminal.output();
  EXPECT_NE(out.find("starting addres\r\nzz\r\n\r\n\x1b[H"), std::string::npos);  // one empty line, then the menu
  EXPECT_EQ(out.find("filename"), std::string::npos);
  EXPECT_NE(out.find("xdiscarded\r\n\x1b[H"), std::string::npos);
  EXPECT_EQ(sim.chip().location(0).reads, 0);
}

// A file that cannot be opened or created is named with the system's reason,
// in the place of the verdict or the success line, and the chip is not
// touched; the key that ends the wait is the next answer's first.
TEST(Operations, AFileThatCannotBeOpenedOrCreatedIsNamedWithItsReason) {
  const struct {
    const char* keys;  // up to the file name
    const char* name;
    const char* drawnAfterName;  // NAME stands for the path
  } cases[] = {
      {"w\r0\r", "missing", "\r\ncannot open NAME: No such file or directory\r\n\r\n"},
      {"c\r0\r", "sub", "\r\ncannot open NAME: Is a directory\r\n"},
      {"r\r0\r3\r", "no/dir", "\r\ncannot create NAME: No such file or directory\r\n\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    fs::create_directory(rig.path("sub"));
    const std::string name = rig.path(c.name);
    EXPECT_EQ(rig.runMenuWith(c.keys + name + "\rq\r"), 0);
    std::string drawn = c.drawnAfterName;
    drawn.replace(drawn.find("NAME"), 4, name);
    const std::string& out = rig.terminal.output();
    EXPECT_NE(out.find(name + "\r\n" + drawn + "\x1b[H"), std::string::npos) << out;
    EXPECT_EQ(out.find("succesfull"), std::string::npos);
    EXPECT_TRUE(out.ends_with("<Q>uit\r\nq\r\nRemove MicroProcessor\r\n")) << out;
    EXPECT_EQ(rig.sim.chip().location(0).reads, 0);
    EXPECT_EQ(rig.pulsesAt(0), 0u);
    EXPECT_FALSE(fs::exists(rig.path("missing")));
    EXPECT_FALSE(fs::exists(rig.path("no")));
  }
}

// R never creates over a file the run holds (the chip file, the trace), by
// whatever name it is given: the line says which it is and the file keeps
// every byte.
TEST(Operations, ReadIntoAFileTheRunHoldsIsRefusedAndTheFileKept) {
  const struct {
    const char* held;
    const char* typed;
    const char* role;
  } cases[] = {
      {"chip.bin", "chip.bin", "the chip file"},
      {"trace.vcd", "sub/../trace.vcd", "the trace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig;
    fs::create_directory(rig.path("sub"));
    rig.writeFile(c.held, {0x11, 0x22, 0x33, 0x44, 0x55});
    rig.session.held = {{rig.path(c.held), c.role}};
    const std::string typed = rig.path(c.typed);
    EXPECT_EQ(rig.runMenuWith("r\r0\r3\r" + typed + "\rq\r"), 0);
    const std::string& out = rig.terminal.output();
    EXPECT_NE(out.find(typed + "\r\n\r\ncannot create " + typed + ": it is " + c.role + "\r\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("reading successfull!"), std::string::npos);
    EXPECT_EQ(rig.readFile(c.held), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(rig.sim.chip().location(0).reads, 0);
  }
}

TEST_F(OperationsTest, TheKeyThatEndsTheCompareWaitStartsTheNextAnswer) {
  writeFile("empty.bin", {});
  // w leaves the wait; r and Enter complete the answer "wr", which programs.
  EXPECT_EQ(runMenuWith("c\r0\r" + path("empty.bin") + "\rwr\r5\r" + path("missing") + "\rq\r"), 0);
  const std::string& out = terminal.output();
  EXPECT_NE(out.find("\r\nprogramming succesfull!\r\n"), std::string::npos);
  EXPECT_NE(out.find("<Q>uit\r\nwr\r\nstarting addres\r\n5\r\nfilename\r\n"), std::string::npos);
}

TEST_F(OperationsTest, TheInterruptKeyDuringProgrammingEndsRightAfterTheNextEcho) {
  writeFile("four.bin", {0x12, 0x34, 0x56, 0x78});
  clock.interruptAtDelay = 6;  // during the second byte's pulses
  EXPECT_EQ(runMenuWith("w\r0\r" + path("four.bin") + "\r"), EXIT_INTERRUPTED);
  EXPECT_TRUE(terminal.output().ends_with("filename\r\n" + path("four.bin") + "\r\n18 52 ^C\r\n"));
  // The location in work got its whole pulse sequence; the next one none.
  EXPECT_EQ(pulsesAt(1), 4u);
  EXPECT_EQ(sim.chip().value(1), 0x34);
  EXPECT_EQ(pulsesAt(2), 0u);
  EXPECT_TRUE(terminal.restored());
  EXPECT_EQ(exit.report, "");
}

}  // namespace
}  // namespace prog48
