// Clock: the source of time for the programming pulse and for the simulator's
// measurement of it.
#pragma once

#include <cstdint>
#include <functional>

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
  // A clock whose pauses are made and measured elsewhere (a board's timer, the
  // pause only asked for by delayMs) gives each pause's measured length to the
  // listener, in order, as it learns it, and says true; one whose pauses nowNs
  // measures says false. An empty listener stops the listening.
  virtual bool listenToPauses(std::function<void(std::uint64_t ns)>) { return false; }
  // What most often stretches one of its pauses far past its time, as the
  // long-pulse warning says it: this process's sleeps, unless it is told otherwise.
  virtual const char* longPauseCause() const { return "a stopped or starved process is the usual cause"; }
};

}  // namespace prog48
