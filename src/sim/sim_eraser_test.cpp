// The simulated chip's eraser: every location of the chip file erased, or a
// given number of the bits it held left where a seeded draw puts them; a missing
// file made erased, none refused, a held one waited for or refused; a
// mask-ROM part never erased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <iterator>

#include "commands/commands.h"
#include "sim/sim_backend.h"
#include "system/exit_status.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

// The default part's chip file: an 8749's.
constexpr std::size_t CHIP_BYTES = DEFAULT_CHIP.locations;

struct Eraser : ::testing::Test {
  // The chip file c.chp erased by a simulator given these options.
  Erasure erase(std::optional<std::uint64_t> stray = std::nullopt, std::map<std::string, std::string> options = {}) {
    PortRequest request;
    request.values = std::move(options);
    request.values.emplace("--chip-file", path);
    request.chipWrites = true;
    SimBackend sim;
    if (Failure f = sim.configure(request); f.failed()) return failedWith<Erasure>(f.status, f.message);
    return sim.erase(request, stray);
  }
  std::string bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void fill(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
  static int bitsSet(const std::string& bytes) {
    int n = 0;
    for (const char c : bytes) n += std::popcount(static_cast<unsigned char>(c));
    return n;
  }

  TempDir dir{"prog48-eraser"};
  const std::string path = dir.file("c.chp");
  const std::string erased = std::string(CHIP_BYTES, '\0');
};

TEST_F(Eraser, EveryLocationIsErasedAndAMissingFileIsMadeErased) {
  fill(std::string(CHIP_BYTES, '\xA5'));
  const Erasure done = erase();
  ASSERT_FALSE(done.failed()) << done.message;
  EXPECT_EQ(done.locations, CHIP_BYTES);
  EXPECT_EQ(bytes(), erased);
  std::filesystem::remove(path);
  ASSERT_FALSE(erase().failed());
  EXPECT_EQ(bytes(), erased);
}

// A chip holding 0xFF at 0x100-0x10f and one bit at 0x7ff: 129 bits, so a
// draw that strays outside them, or leaves more or fewer, shows.
TEST_F(Eraser, PartialLeavesThatManyOfTheBitsTheChipHeld) {
  std::string before = erased;
  before.replace(0x100, 16, std::string(16, '\xFF'));
  before[0x7ff] = '\x40';
  for (const std::uint32_t stray : {0u, 1u, 7u, 128u}) {
    SCOPED_TRACE(stray);
    fill(before);
    const Erasure done = erase(stray, {{"--seed", "3"}});
    ASSERT_FALSE(done.failed()) << done.message;
    EXPECT_EQ(done.heldBits, 129u);
    EXPECT_EQ(done.strayBits, stray);
    const std::string after = bytes();
    EXPECT_EQ(bitsSet(after), int(stray));
    for (std::size_t a = 0; a < CHIP_BYTES; ++a) {
      ASSERT_EQ(after[a] & ~before[a], 0) << "a bit the chip did not hold, at " << a;
    }
  }
  fill(before);
  ASSERT_FALSE(erase(7, {{"--seed", "3"}}).failed());
  const std::string first = bytes();
  fill(before);
  ASSERT_FALSE(erase(7, {{"--seed", "3"}}).failed());
  EXPECT_EQ(bytes(), first);
  fill(before);
  ASSERT_FALSE(erase(7, {{"--seed", "4"}}).failed());
  EXPECT_NE(bytes(), first);
  // As many as it held, or more, leaves every one; an erased chip gets none.
  for (const std::uint32_t stray : {129u, 300u}) {
    fill(before);
    const Erasure all = erase(stray, {{"--seed", "3"}});
    ASSERT_FALSE(all.failed()) << all.message;
    EXPECT_EQ(all.strayBits, 129u);
    EXPECT_EQ(bytes(), before);
  }
  fill(erased);
  ASSERT_FALSE(erase(5, {{"--seed", "3"}}).failed());
  EXPECT_EQ(bytes(), erased);
}

// The bound is the part in the socket, whatever --chip says; --seed draws
// only for --partial.
TEST_F(Eraser, PartialPastThePartsBitsAndSeedAloneAreRefused) {
  struct Case {
    std::size_t bytes;
    std::uint64_t stray;
    const char* said;
  };
  for (const Case& c : {Case{1024, 8193, "--partial 8193: at most 8192, the bits of the 8748 in the socket"},
                        Case{2048, 16385, "--partial 16385: at most 16384, the bits of the 8749 in the socket"}}) {
    SCOPED_TRACE(c.bytes);
    fill(std::string(c.bytes, '\x0F'));
    const Erasure refused = erase(c.stray);
    EXPECT_EQ(refused.status, EXIT_USAGE);
    EXPECT_EQ(refused.message, c.said);
    EXPECT_EQ(bytes(), std::string(c.bytes, '\x0F'));
    EXPECT_FALSE(erase(c.bytes * 8, {{"--seed", "1"}}).failed());
  }
  fill(std::string(CHIP_BYTES, '\x0F'));
  const Erasure seedAlone = erase(std::nullopt, {{"--seed", "1"}});
  EXPECT_EQ(seedAlone.status, EXIT_USAGE);
  EXPECT_NE(seedAlone.message.find("--seed goes with --partial N"), std::string::npos) << seedAlone.message;
  EXPECT_EQ(bytes(), std::string(CHIP_BYTES, '\x0F'));
}

TEST_F(Eraser, RefusedWithoutAChipFileOrWhileAnotherRunHoldsIt) {
  SimBackend sim;
  ASSERT_FALSE(sim.configure(PortRequest{}).failed());
  const Erasure none = sim.erase(PortRequest{}, std::nullopt);
  EXPECT_EQ(none.status, EXIT_USAGE);
  EXPECT_NE(none.message.find("erase needs --chip-file FILE"), std::string::npos) << none.message;

  fill(std::string(CHIP_BYTES, '\x11'));
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);  // even a run that only reads keeps the eraser off
  const Erasure busy = erase();
  EXPECT_EQ(busy.status, EXIT_BUSY) << busy.message;
  EXPECT_EQ(bytes(), std::string(CHIP_BYTES, '\x11'));
  ::close(reader);
}

TEST_F(Eraser, AMaskRomPartIsNeverErased) {
  constexpr Chip ROM{"8049X", 2048, ChipKind::MaskRom, 0, 0, 0};
  fill(std::string(CHIP_BYTES, '\x42'));
  SimBackend sim;
  Arguments a;
  a.command = commandNamed("erase", "prog48-sim");
  a.chip = &ROM;
  a.port.values["--chip-file"] = path;
  a.port.chipWrites = true;
  ASSERT_FALSE(sim.configure(a.port).failed());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runWithoutPort(a, simulatorBackends(sim)), EXIT_USAGE);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("erase: an 8049X is a mask-ROM part"), std::string::npos) << said;
  EXPECT_EQ(bytes(), std::string(CHIP_BYTES, '\x42'));
}

}  // namespace
}  // namespace prog48
