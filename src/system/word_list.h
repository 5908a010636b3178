// wordList: the program's one way of listing words in a sentence, for
// messages, help and notes alike.
#pragma once

#include <string>
#include <string_view>

namespace prog48 {

// "read, write and verify", "raw, ihex or srec": the words in order, the last
// two joined by last ("and", "or"); each word anything a string_view takes.
template <typename Words>
std::string wordList(const Words& words, std::string_view last) {
  std::string list;
  std::size_t i = 0;
  const std::size_t count = std::size(words);
  for (const auto& word : words) {
    if (i + 1 == count && i > 0) {
      list.append(" ").append(last).append(" ");
    } else if (i > 0) {
      list.append(", ");
    }
    list.append(std::string_view(word));
    ++i;
  }
  return list;
}

}  // namespace prog48
