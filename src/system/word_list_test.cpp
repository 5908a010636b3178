#include "system/word_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace prog48 {
namespace {

// No joining word before a lone word, no comma between two, commas before the last of more.
TEST(WordList, JoinsTheLastTwoByTheWordGivenAndTheRestByCommas) {
  const std::vector<std::string_view> none;
  EXPECT_EQ(wordList(none, "or"), "");
  EXPECT_EQ(wordList(std::vector<std::string_view>{"read"}, "and"), "read");
  EXPECT_EQ(wordList(std::vector<std::string_view>{"read", "blank"}, "or"), "read or blank");
  EXPECT_EQ(wordList(std::vector<std::string>{"1024", "2048", "4096"}, "or"), "1024, 2048 or 4096");
}

}  // namespace
}  // namespace prog48
