// MonotonicClock: sleep on the monotonic clock, then spin to the deadline.
#include "system/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace prog48 {

namespace {

timespec toTimespec(std::uint64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000u);
  return ts;
}

}  // namespace

std::uint64_t MonotonicClock::nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

void MonotonicClock::delayMs(std::uint16_t ms) {
  if (ms == 0) return;
  const std::uint64_t deadline = nowNs() + std::uint64_t{ms} * 1'000'000u;
  if (deadline - nowNs() > SPIN_MARGIN_NS) {
    // Absolute sleep: a signal that interrupts it is simply slept through again.
    const timespec wake = toTimespec(deadline - SPIN_MARGIN_NS);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
  }
  while (nowNs() < deadline) {
  }
}

}  // namespace prog48
