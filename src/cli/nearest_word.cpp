// nearestWords: the optimal string alignment distance (Levenshtein's edits
// and the swap of two neighbours) over lower-cased words.
#include "cli/nearest_word.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace prog48 {

namespace {

std::string lowered(std::string_view word) {
  std::string text(word);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: the one before last, the last, and this one.
  std::vector<std::size_t> older(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], older[j - 2] + 1);
    }
    older.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

}  // namespace

std::vector<std::string_view> nearestWords(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string typed = lowered(word);
  std::vector<std::string_view> found;
  for (const std::string_view c : candidates) {
    if (lowered(c) == typed) return {c};
  }
  if (typed.size() >= 2) {
    for (const std::string_view c : candidates) {
      if (lowered(c).starts_with(typed)) found.push_back(c);
    }
    if (found.size() == 1) return found;
    found.clear();
  }
  std::size_t best = 2;  // more than two edits is another word
  for (const std::string_view c : candidates) {
    const std::size_t d = editDistance(typed, lowered(c));
    if (d > best || (c.size() <= 4 && d > 1)) continue;  // two edits make most short words of another
    if (d < best) found.clear();
    best = d;
    found.push_back(c);
  }
  return found;
}

}  // namespace prog48
