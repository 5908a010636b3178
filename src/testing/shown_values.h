// The decimal values an operation showed after the echo of an entry (its file
// name), read from what was drawn on the terminal.
#pragma once

#include <string_view>
#include <vector>

namespace prog48 {

// Each value counts once its blank follows it; a value cut off by the end of
// the output does not. A row break followed by a digit or a blank is the
// screen's wrap and is dropped; anything else ends the values ("^C", a closing
// line end, the next screen).
std::vector<int> valuesShownAfter(std::string_view output, std::string_view entry);

}  // namespace prog48
