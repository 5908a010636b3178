// BridgeClock: the bridge row's clock. While the port is open, a pause is a
// wait asked of the board (delayMs returns at once; the board times it) and
// the time is the board's as the host predicts it: the host's clock run on
// from the board's last reported time, so it agrees with the board whenever
// an answer comes. Each pause's length is the board's measurement, told to a
// listener. With no port open it is the host's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "system/clock.h"
#include "system/monotonic_clock.h"

namespace prog48::bridge {

// What the clock needs of the open port: a wait asked of the board, and the host's time.
class BoardWaits {
 public:
  virtual ~BoardWaits() = default;
  virtual void wait(std::uint32_t us) = 0;
  virtual std::uint64_t hostNowNs() = 0;
};

class BridgeClock : public Clock {
 public:
  std::uint64_t nowNs() override;
  void delayMs(std::uint16_t ms) override;
  bool listenToPauses(std::function<void(std::uint64_t ns)> listener) override;
  // A pulse and the writes that end it run in one frame on the board's timer: no host's load stretches it.
  const char* longPauseCause() const override {
    return "the bridge board times them on its own timer: a fault of the board or its firmware is the likely cause";
  }

  // The port while it is open (null once it is released).
  void attach(BoardWaits* port);
  // From the port: the board's time (microseconds, wrapping at 32 bits) at the
  // end of a frame whose answer came at hostNs; and each wait's measured length.
  void boardTime(std::uint32_t us, std::uint64_t hostNs);
  void waitMeasured(std::uint32_t us);

 private:
  MonotonicClock host_;
  BoardWaits* port_ = nullptr;
  std::function<void(std::uint64_t)> listener_;
  std::deque<int> pauseWaits_;  // the board's waits each pause asked for and not yet measured
  std::uint64_t measuredUs_ = 0;
  bool timed_ = false;  // a board time has come since the opening
  std::uint32_t lastBoardUs_ = 0;
  std::uint64_t boardUs_ = 0;  // the board's time, unwrapped
  std::int64_t offsetNs_ = 0;  // board minus host, less the first answer's
  std::int64_t firstOffsetNs_ = 0;
  std::uint64_t lastShownNs_ = 0;  // never back
};

}  // namespace prog48::bridge
