// valuesShownAfter: the run of digits and blanks after the last echo of the entry.
#include "testing/shown_values.h"

#include <string>

namespace prog48 {

std::vector<int> valuesShownAfter(std::string_view output, std::string_view entry) {
  const std::string echo = std::string(entry) + "\r\n";
  std::vector<int> values;
  const auto at = output.rfind(echo);
  if (at == std::string_view::npos) return values;
  int value = -1;  // -1: no digit of the value in hand yet
  for (std::size_t i = at + echo.size(); i < output.size(); ++i) {
    const char c = output[i];
    const char after = i + 2 < output.size() ? output[i + 2] : '\0';
    if (output.substr(i, 2) == "\r\n" && (after == ' ' || (after >= '0' && after <= '9'))) {
      ++i;  // the screen's wrap
      continue;
    }
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (c == ' ' && value >= 0) {
      values.push_back(value);
      value = -1;
    } else {
      break;
    }
  }
  return values;
}

}  // namespace prog48
