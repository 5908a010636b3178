// Erase progress: the bits left in all, and "erase longer" only for a few
// scattered bits, never for a chip that holds a program or nothing at all.
#include "dump/erase_progress.h"

#include <gtest/gtest.h>

namespace prog48 {
namespace {

// size locations, erased but for the given ones.
std::vector<std::uint8_t> chipWith(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set,
                                   std::size_t repeat = 1) {
  std::vector<std::uint8_t> values(size, 0);
  for (std::size_t r = 0; r < repeat; ++r) {
    for (const auto& [at, v] : set) values[(at + r * 7) % size] = v;
  }
  return values;
}

TEST(EraseProgress, FewScatteredBitsAreAShortEraseAProgramIsNot) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> values;
    std::uint64_t bits;
    bool nearlyErased;
  } cases[] = {
      {"erased", std::vector<std::uint8_t>(2048, 0), 0, false},
      {"one stray bit", chipWith(2048, {{0x5A3, 0x20}}), 1, true},
      {"single bits with a pair among them", chipWith(2048, {{3, 0x01}, {900, 0x80}, {901, 0x48}}), 4, true},
      {"half the locations with one bit", chipWith(2048, {{10, 0x04}, {20, 0x06}}), 3, true},
      {"fewer than half with one bit", chipWith(2048, {{10, 0x04}, {20, 0x06}, {30, 0x30}}), 5, false},
      {"a short program, whole bytes", chipWith(2048, {{0, 0x23}, {1, 0xA5}, {2, 0x04}, {3, 0x93}}, 10), 120, false},
      {"one bit for every eight locations", chipWith(2048, {{0, 0x10}}, 256), 256, true},
      {"one bit more than that", chipWith(2048, {{0, 0x10}}, 257), 257, false},
      {"a short range counts up", chipWith(4, {{2, 0x02}}), 1, true},
      {"a short range with two", chipWith(4, {{1, 0x01}, {2, 0x02}}), 2, false},
      {"programmed throughout", std::vector<std::uint8_t>(1024, 0xFF), 8192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EraseProgress progress = eraseProgressOf(c.values);
    EXPECT_EQ(progress.bits, c.bits);
    EXPECT_EQ(progress.nearlyErased, c.nearlyErased);
  }
}

TEST(EraseProgress, TheTextCountsTheBitsAndAdvisesOnlyWhenNearlyErased) {
  EXPECT_EQ(eraseProgressText({1, true}), "1 bit in all: a few stray bits: erase longer");
  EXPECT_EQ(eraseProgressText({48, false}), "48 bits in all");
}

}  // namespace
}  // namespace prog48
