// A count with its noun, singular for one: "1 location", "3 locations",
// "1 pass", "2 passes", for every message that counts something.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace prog48 {

// countText(1, "location") "1 location"; countText(2, "pass", "passes") "2 passes".
inline std::string countText(std::uint64_t n, std::string_view one, std::string_view many = {}) {
  std::string text = std::to_string(n) + " ";
  if (n == 1) return text.append(one);
  if (many.empty()) return text.append(one).append("s");
  return text.append(many);
}

}  // namespace prog48
