// SimulatedClock: prog48-sim --fast's time, which moves only as the run
// would spend it on a real port, so a whole chip is written in moments while
// every pulse is still timed and judged on this clock.
#pragma once

#include <cstdint>

#include "system/clock.h"

namespace prog48 {

class SimulatedClock : public Clock {
 public:
  // The time between two port accesses with nothing between them: about what
  // one access takes on a PC's parallel port.
  static constexpr std::uint64_t ACCESS_NS = 1'000;

  std::uint64_t nowNs() override { return now_; }
  // A pause starts when the last access has ended: a pulse held for ms lasts
  // exactly ms from the access that starts it to the one that ends it.
  void delayMs(std::uint16_t ms) override {
    if (ms == 0) return;
    now_ += std::uint64_t{ms} * 1'000'000u;
    accessed_ = false;
  }
  bool simulated() const override { return true; }
  // Called at each port access, before it takes effect.
  void access() {
    if (accessed_) now_ += ACCESS_NS;
    accessed_ = true;
  }

 private:
  std::uint64_t now_ = 0;
  bool accessed_ = false;
};

}  // namespace prog48
