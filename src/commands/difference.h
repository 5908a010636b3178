// Difference: a location where the chip's byte is not the image's, as the
// commands list it and the report carries it.
#pragma once

#include <cstdint>

namespace prog48 {

struct Difference {
  std::uint32_t address;
  int chip;
  int image;
  bool notTaken = false;  // write: the verify phase gave up on it
};

}  // namespace prog48
