// MonotonicClock: real time from CLOCK_MONOTONIC. A pause sleeps until shortly
// before its deadline and spins for the rest, so it is neither stretched by the
// scheduler's wake-up delay nor does it hold a core for minutes of programming.
#pragma once

#include <cstdint>

#include "system/clock.h"

namespace prog48 {

class MonotonicClock : public Clock {
 public:
  // How long before the deadline the sleep ends and the spin takes over.
  static constexpr std::uint64_t SPIN_MARGIN_NS = 1'000'000;

  std::uint64_t nowNs() override;
  void delayMs(std::uint16_t ms) override;
};

}  // namespace prog48
