// majorityOf: bit by bit over the passes.
#include "dump/read_passes.h"

#include <algorithm>

namespace prog48 {

Reading majorityOf(const std::vector<std::uint32_t>& addresses, const std::vector<std::vector<std::uint8_t>>& passes) {
  Reading r;
  r.values.resize(addresses.size());
  r.setInEvery.resize(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    Unstable u{addresses[i], {}, {}};
    int ones[8] = {};
    std::uint8_t every = 0xFF;
    for (const auto& pass : passes) {
      const std::uint8_t v = pass[i];
      if (std::find(u.seen.begin(), u.seen.end(), v) == u.seen.end()) u.seen.push_back(v);
      u.eachPass.push_back(v);
      for (int b = 0; b < 8; ++b) ones[b] += (v >> b) & 1;
      every &= v;
    }
    std::uint8_t value = 0;
    for (int b = 0; b < 8; ++b) {
      if (2 * ones[b] >= static_cast<int>(passes.size())) value = static_cast<std::uint8_t>(value | (1 << b));
    }
    r.values[i] = value;
    r.setInEvery[i] = passes.empty() ? 0 : every;
    if (u.seen.size() > 1) r.unstable.push_back(std::move(u));
  }
  return r;
}

}  // namespace prog48
