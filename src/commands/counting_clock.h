// CountingClock: the clock write programs through, counting the programming
// pulses (each is one pause of the clock) and timing each, so that pulses
// stretched past the chip's long-pulse time are told: the programming voltage
// was held far past its time, which may damage the chip.
#pragma once

#include <cstdint>
#include <vector>

#include "system/clock.h"

namespace prog48 {

class CountingClock : public Clock {
 public:
  CountingClock(Clock& inner, std::uint64_t longPulseNs) : inner_(inner), longPulseNs_(longPulseNs) {}
  std::uint64_t nowNs() override { return inner_.nowNs(); }
  bool simulated() const override { return inner_.simulated(); }
  void delayMs(std::uint16_t ms) override {
    const std::uint64_t started = inner_.nowNs();
    inner_.delayMs(ms);
    const std::uint64_t took = inner_.nowNs() - started;
    ++pauses;
    if (took > longPulseNs_) {
      ++longPulses;
      longOnes.push_back({location, took});
      if (took > longestNs) {
        longestNs = took;
        longestAt = location;
      }
    }
  }
  struct LongPulse {
    std::uint32_t location;
    std::uint64_t ns;
  };
  std::uint64_t pauses = 0;
  std::vector<LongPulse> longOnes;  // each pulse that ran past the limit, in order
  std::uint64_t longPulses = 0;
  std::uint64_t longestNs = 0;
  std::uint32_t longestAt = 0;
  std::uint32_t location = 0;  // the location being programmed, set by the caller

 private:
  Clock& inner_;
  std::uint64_t longPulseNs_;
};

}  // namespace prog48
