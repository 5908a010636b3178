// Read passes: each location's value by the majority of its bits over the
// passes, a tie counted as programmed, the bits every pass read set, and the
// locations that disagreed.
#include "dump/read_passes.h"

#include <gtest/gtest.h>

namespace prog48 {
namespace {

TEST(ReadPasses, EachBitByTheMajorityATieAsProgrammed) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> reads;  // one location over the passes
    std::uint8_t value;
    std::uint8_t setInEvery;
    bool unstable;
  } cases[] = {
      {"one pass", {0x5A}, 0x5A, 0x5A, false},
      {"passes that agree", {0x5A, 0x5A, 0x5A}, 0x5A, 0x5A, false},
      {"a tie takes the bit, but not every pass read it", {0x10, 0x00}, 0x10, 0x00, true},
      {"two against one", {0x3C, 0x3C, 0x38}, 0x3C, 0x38, true},
      {"bit by bit, not the commonest value", {0x01, 0x02, 0x03}, 0x03, 0x00, true},
      {"one pass of sixteen", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00, 0x00, true},
      {"a steady bit beside a wavering one", {0x81, 0x80, 0x81}, 0x81, 0x80, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint8_t>> passes;
    for (const std::uint8_t r : c.reads) passes.push_back({0x11, r});  // a stable neighbour at 0x40
    const Reading reading = majorityOf({0x40, 0x41}, passes);
    ASSERT_EQ(reading.values.size(), 2u);
    EXPECT_EQ(reading.values[0], 0x11);
    EXPECT_EQ(reading.values[1], c.value);
    EXPECT_EQ(reading.setInEvery[0], 0x11);
    EXPECT_EQ(reading.setInEvery[1], c.setInEvery);
    ASSERT_EQ(reading.unstable.size(), c.unstable ? 1u : 0u);
    if (c.unstable) {
      EXPECT_EQ(reading.unstable[0].address, 0x41u);
      EXPECT_EQ(reading.unstable[0].seen.front(), c.reads.front());
    }
  }
}

}  // namespace
}  // namespace prog48
