// CountingClock: the clock write programs through, counting the programming
// pulses (each is one pause of the clock) and timing each, so that pulses
// stretched past the chip's long-pulse time are told: the programming voltage
// was held far past its time, which may damage the chip.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "system/clock.h"

namespace prog48 {

class CountingClock : public Clock {
 public:
  CountingClock(Clock& inner, std::uint64_t longPulseNs) : inner_(inner), longPulseNs_(longPulseNs) {
    // A pause measured where it was made (a board's timer) counts as it is told.
    measuredElsewhere_ = inner_.listenToPauses([this](std::uint64_t ns) {
      if (waiting_.empty()) return;
      const std::uint32_t at = waiting_.front();
      waiting_.pop_front();
      took(at, ns);
    });
  }
  ~CountingClock() override {
    if (measuredElsewhere_) inner_.listenToPauses(nullptr);
  }
  CountingClock(const CountingClock&) = delete;
  CountingClock& operator=(const CountingClock&) = delete;
  std::uint64_t nowNs() override { return inner_.nowNs(); }
  bool simulated() const override { return inner_.simulated(); }
  const char* longPauseCause() const override { return inner_.longPauseCause(); }
  void delayMs(std::uint16_t ms) override {
    ++pauses;
    if (measuredElsewhere_) {
      waiting_.push_back(location);
      inner_.delayMs(ms);
      return;
    }
    const std::uint64_t started = inner_.nowNs();
    inner_.delayMs(ms);
    took(location, inner_.nowNs() - started);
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
  void took(std::uint32_t at, std::uint64_t ns) {
    if (ns > longPulseNs_) {
      ++longPulses;
      longOnes.push_back({at, ns});
      if (ns > longestNs) {
        longestNs = ns;
        longestAt = at;
      }
    }
  }

  Clock& inner_;
  std::uint64_t longPulseNs_;
  bool measuredElsewhere_ = false;
  std::deque<std::uint32_t> waiting_;  // the locations of the pauses asked for and not yet measured
};

}  // namespace prog48
