// BridgeClock: waits to the board, time from its reports.
#include "bridge/bridge_clock.h"

#include <algorithm>

#include "bridge/bridge_frames.h"

namespace prog48::bridge {

std::uint64_t BridgeClock::nowNs() {
  if (!port_) return std::max(lastShownNs_, host_.nowNs());
  const std::int64_t predicted = static_cast<std::int64_t>(port_->hostNowNs()) + offsetNs_;
  lastShownNs_ = std::max(lastShownNs_, static_cast<std::uint64_t>(std::max<std::int64_t>(predicted, 0)));
  return lastShownNs_;
}

void BridgeClock::delayMs(std::uint16_t ms) {
  if (ms == 0) return;
  if (!port_) {
    host_.delayMs(ms);
    return;
  }
  std::uint32_t us = std::uint32_t{ms} * 1000u;
  int waits = 0;
  while (us > 0) {
    const std::uint32_t part = std::min(us, MOST_WAIT_US);
    port_->wait(part);
    us -= part;
    ++waits;
  }
  pauseWaits_.push_back(waits);
}

bool BridgeClock::listenToPauses(std::function<void(std::uint64_t)> listener) {
  listener_ = std::move(listener);
  return port_ != nullptr;
}

void BridgeClock::attach(BoardWaits* port) {
  port_ = port;
  pauseWaits_.clear();
  measuredUs_ = 0;
  timed_ = false;
  if (!port) {
    listener_ = nullptr;
    offsetNs_ = 0;
  }
}

void BridgeClock::boardTime(std::uint32_t us, std::uint64_t hostNs) {
  boardUs_ = timed_ ? boardUs_ + std::uint32_t(us - lastBoardUs_) : us;
  lastBoardUs_ = us;
  const std::int64_t offset = static_cast<std::int64_t>(boardUs_ * 1000u) - static_cast<std::int64_t>(hostNs);
  if (!timed_) firstOffsetNs_ = offset;
  timed_ = true;
  // The board's clock and the host's run at the same rate but for the
  // resonator's error: each report pulls the prediction back to the board's.
  offsetNs_ = offset - firstOffsetNs_;
}

void BridgeClock::waitMeasured(std::uint32_t us) {
  if (pauseWaits_.empty()) return;  // a wait asked without delayMs
  measuredUs_ += us;
  if (--pauseWaits_.front() > 0) return;
  pauseWaits_.pop_front();
  const std::uint64_t ns = measuredUs_ * 1000u;
  measuredUs_ = 0;
  if (listener_) listener_(ns);
}

}  // namespace prog48::bridge
