// Clock: the source of time for the programming pulse and for the simulator's
// measurement of it.
#pragma once

#include <cstdint>

namespace prog48 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual std::uint64_t nowNs() = 0;
  // Pauses exactly ms milliseconds; reads no key, acts on no interrupt. 0 returns at once.
  virtual void delayMs(std::uint16_t ms) = 0;
  // Whether its time is the run's own simulated time rather than real time.
  virtual bool simulated() const { return false; }
};

}  // namespace prog48
