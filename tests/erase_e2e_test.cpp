// prog48-sim erase end to end: a programmed chip file erased, a partial
// erase that blank tells as one short of its time, the write's refusal
// saying how to erase, and prog48 without the command.
#include <gtest/gtest.h>

#include <string>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

TEST(Erase, APartialEraseIsToldByBlankAndAFullOneLetsTheWriteThrough) {
  TempDir dir("prog48-erase");
  writeFileBytes(dir / "old.bin", std::string(64, '\xA5'));
  writeFileBytes(dir / "new.bin", std::string(64, '\x81'));
  auto r = runToEnd(simLaunch(dir, {"--fast", "write", "old.bin", "--chip-file", "c.bin"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  r = runToEnd(simLaunch(dir, {"write", "new.bin", "--chip-file", "c.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CHIP_CONFLICT)) << r.err;
  EXPECT_NE(r.err.find("erase the chip first: prog48-sim erase --chip-file c.bin)\n"), std::string::npos) << r.err;

  r = runToEnd(simLaunch(dir, {"erase", "--chip-file", "c.bin", "--partial", "6", "--seed", "5"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("erase: 2048 locations erased but 6 programmed bits of 256 left at random (--partial)\n"),
            std::string::npos)
      << r.err;
  // A second short erase can only leave what the first did.
  r = runToEnd(simLaunch(dir, {"erase", "--chip-file", "c.bin", "--partial", "300"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_NE(r.err.find("erase: the chip held 6 bits: all left (--partial 300)\n"), std::string::npos) << r.err;
  r = runToEnd(simLaunch(dir, {"blank", "--chip-file", "c.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DIFFERENT)) << r.err;
  EXPECT_NE(r.err.find("6 bits in all: a few stray bits: erase longer"), std::string::npos) << r.err;

  r = runToEnd(simLaunch(dir, {"--chip-file", "c.bin", "erase"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
  EXPECT_EQ(readFileBytes(dir / "c.bin"), std::string(2048, '\0'));
  r = runToEnd(simLaunch(dir, {"--fast", "write", "new.bin", "--chip-file", "c.bin"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_DONE)) << r.err;
}

struct Refusal : NamedCase {
  std::vector<std::string> args;
  const char* said;
  std::size_t chipBytes = 2048;
};

class EraseRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(EraseRefusal, EndsWith64TouchingNothing) {
  TempDir dir("prog48-erase-refused");
  const std::string chip(GetParam().chipBytes, '\x33');
  writeFileBytes(dir / "c.bin", chip);
  auto r = runToEnd(simLaunch(dir, GetParam().args));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  const auto said = r.err.find(GetParam().said);
  ASSERT_NE(said, std::string::npos) << r.err;
  // The eraser's own refusals are followed, as the parser's are, by the usage line.
  EXPECT_EQ(r.err.substr(r.err.find('\n', said) + 1).rfind("usage: prog48-sim read|write|verify FILE", 0), 0u) << r.err;
  EXPECT_EQ(readFileBytes(dir / "c.bin"), chip);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, EraseRefusal,
    ::testing::Values(
        Refusal{"NoChipFile", {"erase"}, "erase needs --chip-file FILE"},
        Refusal{"TooManyBits",
                {"erase", "--chip-file", "c.bin", "--partial", "16385"},
                "--partial 16385: at most 16384, the bits of the 8749 in the socket"},
        Refusal{"TooManyBitsForAn8748",
                {"erase", "--chip-file", "c.bin", "--partial", "9000"},
                "--partial 9000: at most 8192, the bits of the 8748 in the socket",
                1024},
        Refusal{"SeedWithoutPartial",
                {"erase", "--chip-file", "c.bin", "--seed", "9"},
                "--seed 9: a whole erase draws nothing; --seed goes with --partial N"},
        Refusal{"AnOptionOfTheAdapter",
                {"erase", "--chip-file", "c.bin", "--flaky", "1=1"},
                "--flaky goes with read, write, verify and blank"},
        Refusal{"PartialElsewhere", {"blank", "--chip-file", "c.bin", "--partial", "1"}, "--partial goes with erase"}),
    CaseName());

TEST(Erase, Prog48SaysTheCommandIsTheSimulatorsAndHowARealChipIsErased) {
  TempDir dir("prog48-erase-real");
  Launch launch;
  launch.program = PROG48_PATH;
  launch.args = {"erase"};
  launch.workingDirectory = dir.path();
  const auto r = runToEnd(launch);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_USAGE)) << r.err;
  EXPECT_NE(r.err.find("prog48: erase is prog48-sim's command: it erases the simulated chip in its chip file; a real "
                       "chip is erased by ultraviolet light, in an eraser\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace prog48
