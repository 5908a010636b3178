// eraseProgressOf: the bits left, and whether they look like a short erase.
#include "dump/erase_progress.h"

#include <bit>

namespace prog48 {

EraseProgress eraseProgressOf(const std::vector<std::uint8_t>& values) {
  EraseProgress progress;
  std::size_t programmed = 0;
  std::size_t single = 0;
  for (const std::uint8_t v : values) {
    const int bits = std::popcount(v);
    progress.bits += static_cast<std::uint64_t>(bits);
    if (bits > 0) ++programmed;
    if (bits == 1) ++single;
  }
  const std::uint64_t few = (values.size() + 7) / 8;
  progress.nearlyErased = programmed > 0 && progress.bits <= few && 2 * single >= programmed;
  return progress;
}

std::string eraseProgressText(const EraseProgress& progress) {
  return std::to_string(progress.bits) + (progress.bits == 1 ? " bit" : " bits") + " in all" +
         (progress.nearlyErased ? ": a few stray bits: erase longer" : "");
}

}  // namespace prog48
