// The four commands in process on the simulated adapter with a fake clock:
// what each does to the chip, the pulses it gives, its listings and statuses.
#include "commands/commands.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>

#include "adapter/byte_programming.h"
#include "sim/sim_adapter.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/report.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

// A fake clock that raises the interrupt flag during a chosen pause, may
// stretch chosen pauses (a process stopped inside a pulse), and may run a
// step in the middle of the first pulse.
struct InterruptingClock : FakeClock {
  int interruptAtDelay = -1;
  std::map<int, std::uint64_t> stretchNs;  // by pause number, from 1
  std::function<void()> duringFirstPulse;
  void delayMs(std::uint16_t ms) override {
    FakeClock::delayMs(ms);
    if (const auto it = stretchNs.find(delays()); it != stretchNs.end()) advanceNs(it->second);
    if (delays() == interruptAtDelay) interrupt_signals::raise();
    if (delays() == 1 && duringFirstPulse) duringFirstPulse();
  }
};

struct CommandRig : ::testing::Test {
  CommandRig() { interrupt_signals::clear(); }
  ~CommandRig() override { interrupt_signals::clear(); }

  // Runs the command of that word and keeps what it said on standard error.
  int run(const std::string& command, const std::string& file = "", std::uint32_t start = 0,
          std::optional<std::uint32_t> count = std::nullopt) {
    Arguments a;
    a.command = commandNamed(command, "prog48-sim");
    a.file = file;
    a.start = start;
    a.startGiven = start != 0;
    a.count = count;
    a.passes = passes;
    return runOn(a, adapter, clock);
  }
  // Runs a on another adapter and clock, keeping what it said.
  int runOn(const Arguments& a, AdapterPort& on, Clock& onClock) {
    ::testing::internal::CaptureStderr();
    const PreparedCommand prepared = prepareCommand(a);
    if (prepared.failed()) report::error(prepared.message);
    const int status = prepared.failed() ? prepared.status : runCommand(a, prepared, on, onClock);
    said = ::testing::internal::GetCapturedStderr();
    return status;
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir.file(name);
  }
  std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t pulses(std::uint16_t a) { return sim.chip().location(a).pulseLengthsNs.size(); }
  std::size_t allPulses() {
    std::size_t n = 0;
    for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a) n += pulses(a);
    return n;
  }

  int passes = 2;
  InterruptingClock clock;
  SimAdapter sim{clock};
  AdapterPort adapter{sim};
  TempDir dir{"prog48-commands"};
  std::string said;
};

TEST_F(CommandRig, WriteSkipsWhatIsThereAndGivesEachOtherLocationItsPulses) {
  // 0x00 and 0x04: erased and wanted 00; 0x01: already holds its byte; 0x05
  // lies in a hole. Each location programmed gets one pulse and the
  // over-programming: an erased location reads back at or below any byte.
  sim.chip().preset(0x01, 0x5A);
  sim.chip().preset(0x05, 0x77);
  const std::string image = writeFile("fw.hex", ":05000000005AA5C30039\n:0100060011E8\n:00000001FF\n");
  EXPECT_EQ(run("write", image), EXIT_DONE) << said;
  EXPECT_EQ(pulses(0x00), 0u);
  EXPECT_EQ(pulses(0x01), 0u);
  EXPECT_EQ(pulses(0x02), 4u);
  EXPECT_EQ(pulses(0x03), 4u);
  EXPECT_EQ(pulses(0x04), 0u);  // wanted 00
  EXPECT_EQ(pulses(0x06), 4u);
  EXPECT_EQ(allPulses(), 12u);
  EXPECT_EQ(sim.chip().value(0x05), 0x77);  // the hole is left alone
  EXPECT_EQ(sim.chip().value(0x03), 0xC3);
  EXPECT_NE(said.find("write: 3 programmed, 3 skipped, 0 failed; 12 pulses in "), std::string::npos) << said;
  EXPECT_EQ(sim.contractViolations(), 0);
}

// Pulses stretched far past their length are told after the write, with the
// longest and its location; a pulse a few milliseconds long is not.
TEST_F(CommandRig, WriteTellsPulsesThatRanPast30Ms) {
  const std::string image = writeFile("fw.bin", "\x11\x22\x33");
  clock.stretchNs = {{2, 4'000'000}, {5, 1'985'000'000}, {9, 6'000'000}};  // 29, 2010 and 31 ms
  EXPECT_EQ(run("write", image), EXIT_DONE) << said;
  EXPECT_NE(said.find("write: 2 pulses ran past 30 ms, the longest 2010 ms at 0x001: the chip may be damaged by them "
                      "(a stopped or starved process is the usual cause)\n"),
            std::string::npos)
      << said;
  clock.stretchNs.clear();
  EXPECT_EQ(run("write", writeFile("more.bin", "\x01"), 0x10), EXIT_DONE) << said;
  EXPECT_EQ(said.find("ran past"), std::string::npos) << said;
}

TEST_F(CommandRig, WriteIsRefusedBeforeAnyPulseWhenTheChipHoldsBitsTheImageLacks) {
  sim.chip().preset(0x10, 0x81);
  sim.chip().preset(0x12, 0xFF);
  const std::string image = writeFile("fw.bin", std::string(32, '\x01'));
  EXPECT_EQ(run("write", image), EXIT_CHIP_CONFLICT);
  EXPECT_EQ(allPulses(), 0u);
  EXPECT_NE(said.find("write refused: 2 locations hold bits the image lacks"), std::string::npos) << said;
  EXPECT_NE(said.find("  0x010: chip 0x81, image 0x01\n  0x012: chip 0xff, image 0x01\n"), std::string::npos) << said;
}

// A location that never reads its byte back gets its fifty pulses and no
// over-programming; it counts as failed only, beside the skipped and the programmed.
TEST_F(CommandRig, WriteGivesUpOnALocationThatNeverTakes) {
  sim.chip().preset(0x003, 0x44);
  sim.chip().setPulsesNeeded(0x001, SimChip::NEVER);
  const std::string image = writeFile("fw.bin", "\x11\x22\x33\x44");
  EXPECT_EQ(run("write", image), EXIT_DIFFERENT);
  EXPECT_EQ(pulses(0x001), 50u);
  // The first read's, the look before its first pulse, the verify phase's, the read-back's.
  EXPECT_EQ(sim.chip().location(0x001).reads, 2 + 1 + 50 + 2);
  EXPECT_EQ(allPulses(), 4u + 50 + 4);
  EXPECT_NE(said.find("write: 2 programmed, 1 skipped, 1 failed; 58 pulses in "), std::string::npos) << said;
  EXPECT_NE(said.find("  0x001: chip 0x00, image 0x22 (not read back after 50 pulses)\n"), std::string::npos) << said;
}

// A bit that reads back at random: the read-back's two passes disagree, and
// the write ends with 2 rather than calling the location programmed or failed.
TEST_F(CommandRig, WriteWhoseReadBackIsUnstableEndsWith2) {
  sim.chip().setFlaky(0x001, 0x0F);  // the image's byte has these bits set: no refusal
  const std::string image = writeFile("fw.bin", "\x11\x2F\x33");
  EXPECT_EQ(run("write", image), EXIT_UNSTABLE) << said;
  EXPECT_NE(said.find("write: 1 of 3 locations is unstable over 2 passes before programming"), std::string::npos)
      << said;
  EXPECT_NE(said.find("prog48: write: 1 of 3 locations is unstable over 2 passes\n  0x001: read "), std::string::npos)
      << said;
  EXPECT_NE(said.find("  no checksums: the unstable locations read differently"), std::string::npos) << said;
  EXPECT_EQ(said.find("crc32"), std::string::npos) << said;
  EXPECT_EQ(sim.chip().value(0x000), 0x11);
  EXPECT_EQ(sim.chip().value(0x002), 0x33);
}

// A programmed chip with a bit the image lacks reading back at random: the
// write is refused only when both passes of its first read see the bit set,
// as a bit the chip holds would be; when only one does, the location is
// programmed like any other and said to be unstable; when neither does, it is
// skipped. The simulator's own generator, run ahead with the same seed, tells
// what the two passes will see.
TEST_F(CommandRig, WriteOnAProgrammedChipWithAWaveringBitIsRefusedOnlyWhenEveryPassSawIt) {
  const std::string image = writeFile("fw.bin", "\x11\x30\x33");
  int refused = 0, wentOn = 0, skipped = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SimChip ahead;
    ahead.preset(0x001, 0x30);
    ahead.setFlaky(0x001, 0x01);
    ahead.seed(seed);
    int passesSawIt = 0;
    for (int pass = 0; pass < 2; ++pass) {
      ahead.countRead(0x001);
      passesSawIt += ahead.presented(0x001) & 0x01;
    }
    const std::size_t pulsesBefore = allPulses(), wavering = pulses(0x001);
    for (const auto& [a, v] : {std::pair{0x000, 0x11}, {0x001, 0x30}, {0x002, 0x33}}) sim.chip().preset(a, v);
    sim.chip().setFlaky(0x001, 0x01);
    sim.chip().seed(seed);
    const int status = run("write", image);
    if (passesSawIt == 0) {
      ++skipped;
      EXPECT_EQ(status, EXIT_DONE) << said;
      EXPECT_NE(said.find("write: 0 programmed, 3 skipped, 0 failed; 0 pulses in "), std::string::npos) << said;
    } else if (passesSawIt == 2) {
      ++refused;
      EXPECT_EQ(status, EXIT_CHIP_CONFLICT) << said;
      EXPECT_NE(said.find("write refused: 1 location holds bits the image lacks"), std::string::npos) << said;
      EXPECT_EQ(allPulses(), pulsesBefore);
    } else {
      ++wentOn;
      EXPECT_NE(status, EXIT_CHIP_CONFLICT) << said;
      EXPECT_NE(said.find("write: 1 of 3 locations is unstable over 2 passes before programming; programmed like "
                          "the others\n  0x001: read "),
                std::string::npos)
          << said;
      EXPECT_GT(pulses(0x001), wavering);
      EXPECT_EQ(allPulses() - pulsesBefore, pulses(0x001) - wavering);  // the others hold their bytes
    }
  }
  // Every outcome was seen, so the rule was tried every way.
  EXPECT_GT(refused, 0);
  EXPECT_GT(wentOn, 0);
  EXPECT_GT(skipped, 0);
}

// A poor contact that settles once programming starts: the first read's
// unstable location is programmed and said, and a clean read-back ends with 0.
TEST_F(CommandRig, AnUnstableLocationThatSettlesEndsWith0) {
  sim.chip().preset(0x001, 0x20);
  sim.chip().setFlaky(0x001, 0x0F);  // bits the image has: never a conflict
  clock.duringFirstPulse = [&] { sim.chip().setFlaky(0x001, 0); };
  const std::string image = writeFile("fw.bin", std::string("\x00\x2F", 2));
  EXPECT_EQ(run("write", image), EXIT_DONE) << said;
  EXPECT_NE(said.find("write: 1 of 2 locations is unstable over 2 passes before programming"), std::string::npos)
      << said;
  EXPECT_NE(said.find("write: 1 programmed, 1 skipped, 0 failed; 4 pulses in "), std::string::npos) << said;
  EXPECT_NE(said.find("  crc32 "), std::string::npos) << said;
  EXPECT_EQ(sim.chip().value(0x001), 0x2F);
}

// The holes between an image's first location and its last are read in the
// same passes as the rest: a hole that reads back at random is listed, ends
// verify and write with 2, and no checksums are given.
TEST_F(CommandRig, AnUnstableHoleEndsVerifyAndWriteWith2WithoutChecksums) {
  const std::string image = writeFile("holes.hex", ":020010000102EB\n:0100130003E9\n:00000001FF\n");
  sim.chip().setFlaky(0x12, 0xFF);
  for (const std::string name : {"write", "verify"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(name, image), EXIT_UNSTABLE) << said;
    EXPECT_NE(said.find("prog48: " + name + ": 1 of 4 locations is unstable over 2 passes\n  0x012: read "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("  no checksums: the unstable locations read differently from pass to pass\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("crc32"), std::string::npos) << said;
    EXPECT_EQ(said.find("differ from"), std::string::npos) << said;
  }
  EXPECT_EQ(pulses(0x12), 0u);
}

// Each pass reads each location once, and nothing else is read: with one
// pass, read and verify make exactly the reads of a single sweep; verify's
// passes read an image's holes too, for its checksums, and nothing around them.
TEST_F(CommandRig, EachPassReadsEachLocationOnce) {
  const std::string image = writeFile("holes.hex", ":020010000102EB\n:0100130003E9\n:00000001FF\n");
  sim.chip().preset(0x10, 1);
  sim.chip().preset(0x11, 2);
  sim.chip().preset(0x13, 3);
  const struct {
    std::string command;
    int passes;
    std::vector<std::pair<std::uint16_t, int>> reads;  // location, reads the command made of it
  } cases[] = {
      {"read", 1, {{0x0F, 0}, {0x10, 1}, {0x13, 1}, {0x14, 0}}},
      {"read", 3, {{0x0F, 0}, {0x10, 3}, {0x13, 3}, {0x14, 0}}},
      {"verify", 1, {{0x0F, 0}, {0x10, 1}, {0x12, 1}, {0x13, 1}, {0x14, 0}}},
      {"verify", 4, {{0x0F, 0}, {0x10, 4}, {0x12, 4}, {0x13, 4}, {0x14, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.passes) + " passes of " + c.command);
    std::vector<int> before;
    for (const auto& [a, n] : c.reads) before.push_back(sim.chip().location(a).reads);
    passes = c.passes;
    if (c.command == "read") {
      EXPECT_EQ(run("read", dir.file("out.bin"), 0x10, 4), EXIT_DONE) << said;
    } else {
      EXPECT_EQ(run("verify", image), EXIT_DONE) << said;
    }
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(sim.chip().location(c.reads[i].first).reads - before[i], c.reads[i].second)
          << "at " << c.reads[i].first;
    }
  }
}

// An 8748 in the socket of a write for an 8749 answers 0x400 with 0x000's
// byte: the write stops there, before any pulse reaches an alias, so every
// location of the lower kilobyte holds its byte after its own four pulses.
TEST_F(CommandRig, AWriteForAn8749StopsAtAnAliasOfAnEarlierLocation) {
  std::string bytes(2048, '\0');
  for (std::size_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<char>((a * 7 + 1) | (a < 1024 ? 0x01 : 0x80));
  const std::string image = writeFile("fw.bin", bytes);
  FakeClock smallClock;
  SimAdapter small(smallClock, *chipNamed("8748"));
  AdapterPort smallAdapter(small);
  Arguments a;
  a.command = commandNamed("write", "prog48-sim");
  a.file = image;
  RunReport run;
  ::testing::internal::CaptureStderr();
  const PreparedCommand prepared = prepareCommand(a);
  ASSERT_FALSE(prepared.failed()) << prepared.message;
  const int status = runCommand(a, prepared, smallAdapter, smallClock, run);
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_CHIP_CHANGED) << said;
  EXPECT_NE(said.find("write stopped: 0x400 now reads what 0x000 was given: the part in the socket may be an 8748 (its "
                      "1,024 locations repeat above 0x3ff); nothing past 0x3ff was programmed\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("stopped after programming 1024 of 2048 locations; the last programmed was 0x3ff"),
            std::string::npos)
      << said;
  for (std::uint16_t at = 0; at < 1024; ++at) {
    ASSERT_EQ(small.chip().value(at), static_cast<std::uint8_t>(bytes[at])) << at;
    ASSERT_EQ(small.chip().location(at).pulseLengthsNs.size(), 4u) << at;
  }
  const nlohmann::json report = nlohmann::json::parse(run.text(status));
  EXPECT_EQ(report["exit"]["status"], EXIT_CHIP_CHANGED);
  EXPECT_EQ(report["counts"]["programmed"], 1024);
  EXPECT_EQ(report["counts"]["not_programmed"], 1024);
  EXPECT_EQ(report["changed"]["address"], 0x400);
  EXPECT_EQ(report["changed"]["now"], bytes[0]);
  EXPECT_EQ(report["pulses"]["total"], 4 * 1024);
}

// A cell that reads set in every read once its neighbour is pulsed changed by
// itself: the write stops before its first pulse and names it. A bit that only
// wavers (read set by chance, not in every read) stops nothing.
TEST_F(CommandRig, AWriteStopsAtALocationThatChangedByItselfButNotAtAWaveringBit) {
  const std::string image = writeFile("fw.bin", "\x11\x22\x33\x44");
  sim.chip().onChange([&](std::size_t location, std::uint8_t) {
    if (location == 0x001) sim.chip().preset(0x002, sim.chip().value(0x002) | 0x40);
  });
  EXPECT_EQ(run("write", image), EXIT_CHIP_CHANGED) << said;
  EXPECT_NE(said.find("write stopped: 0x002 changed though no pulse reached it (the first read saw 0x00, it reads "
                      "0x40 now): a cell that changes by itself, or another part than an 8749 in the socket\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("stopped after programming 2 of 4 locations; the last programmed was 0x001; no pulse reached "
                      "0x002 or any location after it"),
            std::string::npos)
      << said;
  EXPECT_EQ(pulses(0x001), 4u);
  EXPECT_EQ(pulses(0x002), 0u);
  EXPECT_EQ(pulses(0x003), 0u);

  sim.chip().onChange(nullptr);
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (std::uint16_t at = 0x100; at < 0x104; ++at) sim.chip().preset(at, 0);
    sim.chip().setFlaky(0x101, 0x80);  // not in the image's 0x22
    sim.chip().seed(seed);
    EXPECT_NE(run("write", image, 0x100), EXIT_CHIP_CHANGED) << said;
  }
}

TEST_F(CommandRig, AnInterruptDuringWriteFinishesTheLocationInHandAndNamesIt) {
  const std::string image = writeFile("fw.bin", "\x11\x22\x33\x44");
  clock.interruptAtDelay = 6;  // during the second location's pulses
  EXPECT_EQ(run("write", image), EXIT_INTERRUPTED);
  EXPECT_EQ(pulses(0), 4u);
  EXPECT_EQ(pulses(1), 4u);
  EXPECT_EQ(pulses(2), 0u);
  EXPECT_NE(said.find("interrupted after programming 2 of 4 locations; the last programmed was 0x001"),
            std::string::npos)
      << said;
}

TEST_F(CommandRig, VerifyAndBlankListTheFirstDifferencesAndCountTheRest) {
  for (std::uint16_t a = 0x100; a < 0x10C; ++a) sim.chip().preset(a, 0x0F);
  const std::string image = writeFile("fw.bin", std::string(12, '\x0F'));
  EXPECT_EQ(run("verify", image, 0x100), EXIT_DONE) << said;
  EXPECT_EQ(run("verify", image, 0x102), EXIT_DIFFERENT);
  EXPECT_NE(said.find("verify: 2 of 12 locations differ from " + image +
                      "\n  0x10c: chip 0x00, image 0x0f\n"
                      "  0x10d: chip 0x00, image 0x0f\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(run("blank", "", 0, 0x100), EXIT_DONE) << said;
  EXPECT_NE(said.find("blank: all 256 locations read 00"), std::string::npos) << said;
  EXPECT_EQ(run("blank"), EXIT_DIFFERENT);
  EXPECT_NE(said.find("blank: 12 of 2048 locations are programmed, 48 bits in all\n  0x100: reads 0x0f\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("  0x107: reads 0x0f\n  and 4 more\n"), std::string::npos) << said;
  EXPECT_EQ(allPulses(), 0u);
}

// A chip of another row: write gives it that row's pulses, as the simulator
// measures them, and a pulse of that length is not told as one that ran long;
// a mask ROM is never pulsed.
TEST_F(CommandRig, WriteGivesTheChipsRowItsPulses) {
  constexpr Chip SLOW{"8748X", 1024, ChipKind::Eprom, 50, 20, 2};
  constexpr Chip ROM{"8048X", 1024, ChipKind::MaskRom, 0, 0, 0};
  const std::string image = writeFile("fw.bin", "\x11\x22");
  for (const Chip* chip : {&SLOW, &ROM}) {
    SCOPED_TRACE(std::string(chip->name));
    FakeClock slowClock;
    SimAdapter slowSim(slowClock, *chip);
    AdapterPort slowAdapter(slowSim);
    slowSim.chip().setPulsesNeeded(0x001, 2);
    Arguments a;
    a.command = commandNamed("write", "prog48-sim");
    a.file = image;
    a.chip = chip;
    const int status = runOn(a, slowAdapter, slowClock);
    if (chip == &ROM) {
      EXPECT_EQ(status, EXIT_USAGE);
      EXPECT_NE(said.find("write: an 8048X is a mask ROM: it is read, never programmed"), std::string::npos) << said;
      EXPECT_EQ(slowSim.portAccesses(), 0u);
      continue;
    }
    EXPECT_EQ(status, EXIT_DONE) << said;
    EXPECT_EQ(slowSim.chip().location(0x000).pulseLengthsNs, std::vector<std::uint64_t>(1 + 2, 50'000'000));
    EXPECT_EQ(slowSim.chip().location(0x001).pulseLengthsNs, std::vector<std::uint64_t>(2 + 4, 50'000'000));
    EXPECT_NE(said.find("write: 2 programmed, 0 skipped, 0 failed; 9 pulses in "), std::string::npos) << said;
    EXPECT_EQ(said.find("ran past"), std::string::npos) << said;
    EXPECT_EQ(slowSim.chip().value(0x001), 0x22);
  }
}

// One location is counted in the singular, in every command's summary.
TEST_F(CommandRig, OneLocationIsSaidInTheSingular) {
  const std::string one = writeFile("one.bin", "\x01");
  EXPECT_EQ(run("write", one, 0x10), EXIT_DONE) << said;
  EXPECT_NE(said.find("write: 1 programmed, 0 skipped, 0 failed; 4 pulses in "), std::string::npos) << said;
  EXPECT_NE(said.find("most 1 pulse, 0 locations needed more than one\n"), std::string::npos) << said;
  const struct {
    std::string command;
    std::string file;
    std::uint32_t start;
    int status;
    std::string says;
  } cases[] = {
      {"read", dir.file("out.bin"), 0x10, EXIT_DONE, "read 1 location (0x010) into "},
      {"verify", one, 0x10, EXIT_DONE, "verify: the chip equals " + one + " at its 1 location\n"},
      {"verify", one, 0x11, EXIT_DIFFERENT, "verify: 1 of 1 location differs from " + one + "\n"},
      {"blank", "", 0x11, EXIT_DONE, "blank: the 1 location reads 00\n"},
      {"blank", "", 0x10, EXIT_DIFFERENT, "blank: 1 of 1 location is programmed, 1 bit in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(run(c.command, c.file, c.start, 1), c.status) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

TEST_F(CommandRig, AnImageThatCannotBeReadOrIsMalformedTouchesNoLocation) {
  EXPECT_EQ(run("verify", dir.file("missing.hex")), EXIT_NO_IMAGE);
  EXPECT_NE(said.find("cannot read " + dir.file("missing.hex") + ": No such file or directory"), std::string::npos);
  EXPECT_EQ(run("write", writeFile("bad.hex", ":0400100001020304E3\n")), EXIT_BAD_IMAGE);
  EXPECT_NE(said.find("bad.hex: 1: checksum mismatch"), std::string::npos) << said;
  EXPECT_EQ(run("write", dir.path().string()), EXIT_NO_IMAGE);
  EXPECT_EQ(sim.portAccesses(), 0u);
}

TEST_F(CommandRig, ReadWritesTheRangeInTheFormatOfTheName) {
  sim.chip().preset(0x7FE, 0xAB);
  EXPECT_EQ(run("read", dir.file("top.hex"), 0x7FE, 2), EXIT_DONE) << said;
  EXPECT_EQ(readFile(dir.file("top.hex")), ":0207FE00AB004E\n:00000001FF\n");
  EXPECT_EQ(run("read", dir.file("top.bin"), 0x7FE), EXIT_DONE);
  EXPECT_EQ(readFile(dir.file("top.bin")), std::string("\xAB\x00", 2));
  EXPECT_NE(said.find("read 2 locations (0x7fe to 0x7ff) into "), std::string::npos) << said;
}

TEST_F(CommandRig, AReadThatCannotBeWrittenLeavesNothingUnderTheName) {
  EXPECT_EQ(run("read", "/dev/full", 0, 16), EXIT_CANNOT_WRITE);
  EXPECT_NE(said.find("cannot write /dev/full: No space left on device"), std::string::npos) << said;

  EXPECT_EQ(run("read", dir.file("no/such/dir/out.bin")), EXIT_CANNOT_WRITE);
  EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;

  // A medium that fills up partway: an old image under the name stays whole.
  const fs::path small = dir / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
    if (std::getenv("CI")) FAIL() << "cannot mount a tmpfs: " << std::strerror(errno);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const std::string old = (small / "fw.hex").string();
  std::ofstream(old) << "old";
  EXPECT_EQ(run("read", old), EXIT_CANNOT_WRITE);  // 2,048 locations as HEX: about 5.8 KiB
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  EXPECT_EQ(readFile(old), "old");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(small)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  ::umount(small.c_str());
}

// write --dry-run reads the chip as write does and says what it would do,
// without a pulse: on a blank chip, a partly programmed one and one holding
// bits the image lacks.
TEST_F(CommandRig, ADryRunSaysWhatTheWriteWouldDoWithoutAPulse) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> chip;
    int status;
    const char* said;
  };
  const std::string image = writeFile("fw.bin", std::string("\x11\x22\x33\x00\x44", 5));
  for (const Case& c : std::vector<Case>{
           {"blank", {}, EXIT_DONE, "write: would program 4, skip 1 (--dry-run: nothing programmed)\n"},
           // 0x001 holds some of its bits: it is programmed further, not skipped.
           {"partly programmed",
            {{0x000, 0x11}, {0x001, 0x20}, {0x004, 0x44}},
            EXIT_DONE,
            "write: would program 2, skip 3 (--dry-run: nothing programmed)\n"},
           {"conflicting",
            {{0x000, 0x11}, {0x002, 0x80}},
            EXIT_CHIP_CONFLICT,
            "write refused: 1 location holds bits the image lacks (programming only sets bits; erase the chip "
            "first)\n  0x002: chip 0x80, image 0x33\n"},
       }) {
    SCOPED_TRACE(c.name);
    SimAdapter chipSim(clock);
    AdapterPort chipAdapter(chipSim);
    for (const auto& [a, v] : c.chip) chipSim.chip().preset(a, v);
    Arguments a;
    a.command = commandNamed("write", "prog48-sim");
    a.file = image;
    a.dryRun = true;
    EXPECT_EQ(runOn(a, chipAdapter, clock), c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("programmed,"), std::string::npos) << said;
    for (std::uint16_t l = 0; l < SIMULATED_CHIP.locations; ++l) {
      ASSERT_TRUE(chipSim.chip().location(l).pulseLengthsNs.empty()) << l;
      // Read in write's two passes, the image's locations only.
      ASSERT_EQ(chipSim.chip().location(l).reads, l < 5 ? 2 : 0) << l;
    }
    for (const auto& [l, v] : c.chip) EXPECT_EQ(chipSim.chip().value(l), v);
  }
}

// A wavering bit the image lacks: the dry run refuses exactly when the write
// would, and otherwise names as many locations as the write then pulses.
TEST_F(CommandRig, ADryRunJudgesUnstableLocationsAsTheWriteDoes) {
  const std::string image = writeFile("fw.bin", "\x11\x30\x33");
  int refused = 0, wentOn = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SimAdapter chipSim(clock);
    AdapterPort chipAdapter(chipSim);
    chipSim.chip().preset(0x001, 0x30);
    chipSim.chip().setFlaky(0x001, 0x01);
    chipSim.chip().seed(seed);
    Arguments a;
    a.command = commandNamed("write", "prog48-sim");
    a.file = image;
    a.dryRun = true;
    const int dry = runOn(a, chipAdapter, clock);
    const std::string drySaid = said;
    ASSERT_EQ(chipSim.chip().location(0x001).pulseLengthsNs.size(), 0u);
    chipSim.chip().seed(seed);
    a.dryRun = false;
    const int wet = runOn(a, chipAdapter, clock);
    EXPECT_EQ(dry == EXIT_CHIP_CONFLICT, wet == EXIT_CHIP_CONFLICT) << drySaid << said;
    if (dry == EXIT_CHIP_CONFLICT) {
      ++refused;
      continue;
    }
    ++wentOn;
    EXPECT_EQ(dry, EXIT_DONE) << drySaid;
    std::size_t pulsed = 0;
    for (std::uint16_t l = 0; l < 3; ++l) pulsed += chipSim.chip().location(l).pulseLengthsNs.empty() ? 0 : 1;
    EXPECT_NE(drySaid.find("write: would program " + std::to_string(pulsed) + ", skip " + std::to_string(3 - pulsed)),
              std::string::npos)
        << drySaid;
    if (drySaid.find("unstable") != std::string::npos) {
      EXPECT_NE(drySaid.find("before programming; would be programmed like the others"), std::string::npos) << drySaid;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(wentOn, 0);
}

}  // namespace
}  // namespace prog48
