// The words a mistyped one was most likely meant to be, for "did you mean"
// after an unknown command or option.
#pragma once

#include <string_view>
#include <vector>

namespace prog48 {

// The candidates word is nearest to, ignoring case: the one it names
// exactly, else the one it is the start of (two letters at least), else
// those fewest edits away (a letter added, dropped, changed, or two swapped),
// when that is at most two (one for a candidate of four letters or fewer).
// Empty when none is near enough; several when they tie, in the candidates'
// order.
std::vector<std::string_view> nearestWords(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace prog48
