// FlushingClock: the clock of the programming pulses, putting everything the
// console has drawn on the screen before each pause, so the values shown keep
// pace with the chip while the output is gathered between waits.
#pragma once

#include "console/console.h"
#include "system/clock.h"

namespace prog48 {

class FlushingClock : public Clock {
 public:
  FlushingClock(Clock& inner, Console& console) : inner_(inner), console_(console) {}
  std::uint64_t nowNs() override { return inner_.nowNs(); }
  bool simulated() const override { return inner_.simulated(); }
  void delayMs(std::uint16_t ms) override {
    console_.flushOutput();
    inner_.delayMs(ms);
  }

 private:
  Clock& inner_;
  Console& console_;
};

}  // namespace prog48
