// FakeClock: a Clock whose time moves only when the program pauses or a test
// advances it, so pulse timing can be checked without waiting for it.
#pragma once

#include <cstdint>

#include "system/clock.h"

namespace prog48 {

class FakeClock : public Clock {
 public:
  std::uint64_t nowNs() override { return now_; }
  void delayMs(std::uint16_t ms) override {
    now_ += std::uint64_t{ms} * 1'000'000u;
    ++delays_;
  }
  void advanceNs(std::uint64_t ns) { now_ += ns; }
  // How many pauses have been asked for.
  int delays() const { return delays_; }

 private:
  std::uint64_t now_ = 0;
  int delays_ = 0;
};

}  // namespace prog48
