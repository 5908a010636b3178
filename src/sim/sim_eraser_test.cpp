// The simulated chip's eraser: every location of the chip file erased, or a
// given number of stray bits left where a seeded draw puts them; a missing
// file made erased, none refused, a held one waited for or refused; a
// mask-ROM part never erased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <iterator>

#include "cli/commands.h"
#include "sim/sim_port_source.h"
#include "system/exit_status.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

// The default part's chip file: an 8749's.
constexpr std::size_t CHIP_BYTES = DEFAULT_CHIP.locations;

struct Eraser : ::testing::Test {
  // The chip file c.chp erased by a simulator given these options.
  Erasure erase(std::uint32_t stray, std::map<std::string, std::string> options = {}) {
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
  const Erasure done = erase(0);
  ASSERT_FALSE(done.failed()) << done.message;
  EXPECT_EQ(done.locations, CHIP_BYTES);
  EXPECT_EQ(bytes(), erased);
  std::filesystem::remove(path);
  ASSERT_FALSE(erase(0).failed());
  EXPECT_EQ(bytes(), erased);
}

TEST_F(Eraser, PartialLeavesExactlyThatManyStrayBitsWhereTheSeedSays) {
  fill(std::string(CHIP_BYTES, '\xFF'));
  for (const std::uint32_t stray : {1u, 7u, 300u, std::uint32_t(CHIP_BYTES * 8)}) {
    SCOPED_TRACE(stray);
    const Erasure done = erase(stray, {{"--seed", "3"}});
    ASSERT_FALSE(done.failed()) << done.message;
    EXPECT_EQ(done.strayBits, stray);
    EXPECT_EQ(bitsSet(bytes()), int(stray));
  }
  ASSERT_FALSE(erase(7, {{"--seed", "3"}}).failed());
  const std::string first = bytes();
  ASSERT_FALSE(erase(7, {{"--seed", "3"}}).failed());
  EXPECT_EQ(bytes(), first);
  ASSERT_FALSE(erase(7, {{"--seed", "4"}}).failed());
  EXPECT_NE(bytes(), first);
  EXPECT_EQ(bitsSet(bytes()), 7);
}

TEST_F(Eraser, RefusedWithoutAChipFileOrWhileAnotherRunHoldsIt) {
  SimBackend sim;
  ASSERT_FALSE(sim.configure(PortRequest{}).failed());
  const Erasure none = sim.erase(PortRequest{}, 0);
  EXPECT_EQ(none.status, EXIT_USAGE);
  EXPECT_NE(none.message.find("erase needs --chip-file FILE"), std::string::npos) << none.message;

  fill(std::string(CHIP_BYTES, '\x11'));
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);  // even a run that only reads keeps the eraser off
  const Erasure busy = erase(0);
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
