// nearestWords: exact words, unique starts, edits within the limit and ties.
#include "cli/nearest_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prog48 {
namespace {

TEST(NearestWords, NamesTheCandidatesFewestEditsAwayWithinTheLimit) {
  const std::vector<std::string_view> words = {"read", "write", "verify", "blank", "bank", "ports"};
  const struct {
    const char* typed;
    std::vector<std::string_view> near;
  } cases[] = {
      {"BLANK", {"blank"}},          // case aside, the word itself, though "bank" is one edit away
      {"wirte", {"write"}},          // two letters swapped: one edit
      {"wrte", {"write"}},           // one dropped
      {"wriite", {"write"}},         // one added
      {"vrfy", {"verify"}},          // two edits
      {"ver", {"verify"}},           // the start of one word alone
      {"re", {"read"}},              // likewise: two letters
      {"b", {}},                     // one letter starts nothing by itself, and is far from each
      {"balnk", {"blank", "bank"}},  // a tie: both, in order
      {"pirates", {}},               // three edits from ports
      {"eras", {}},                  // two edits from read: too many for four letters
      {"rad", {"read"}},             // one is not
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(nearestWords(c.typed, words), c.near);
  }
}

}  // namespace
}  // namespace prog48
