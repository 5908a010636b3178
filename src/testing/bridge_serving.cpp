// The board model's two servings.
#include "testing/bridge_serving.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace prog48 {

BridgePty::BridgePty(BoardFaults faults, std::uint64_t deliveryDelayNs)
    : model_(false, std::move(faults)), delayNs_(deliveryDelayNs) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master_);
  ::unlockpt(master_);
  path_ = ::ptsname(master_);
  termios t{};
  ::tcgetattr(master_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master_, TCSANOW, &t);
  // Held open here too, so the line does not hang up between the host's openings.
  thread_ = std::thread([this] { serve(); });
}

BridgePty::~BridgePty() {
  stop_ = true;
  thread_.join();
  if (master_ >= 0) ::close(master_);
}

void BridgePty::unplug() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void BridgePty::serve() {
  std::vector<std::uint8_t> out;
  while (!stop_) {
    int fd;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      fd = master_;
    }
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 20);
    std::lock_guard<std::mutex> hold(mutex_);
    if (master_ < 0) return;
    if (ready <= 0 || !(p.revents & POLLIN)) {
      if (model_.board.checkSilence()) continue;
      if (p.revents & POLLHUP) {
        timespec ts{0, 5'000'000};
        ::nanosleep(&ts, nullptr);
      }
      continue;
    }
    std::uint8_t bytes[512];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n <= 0) continue;
    out.clear();
    model_.board.receive(bytes, static_cast<std::size_t>(n), out);
    if (out.empty()) continue;
    if (delayNs_ > 0) {
      timespec ts{0, static_cast<long>(delayNs_)};
      ::nanosleep(&ts, nullptr);
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t w = ::write(master_, out.data() + at, out.size() - at);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
  }
}

bool ModelledBridgeLink::send(const std::uint8_t* bytes, std::size_t count) {
  const std::uint64_t start = std::max(hostNs_, toBoardFreeNs_);
  toBoardFreeNs_ = start + count * BYTE_NS;
  toBoard_.push_back({toBoardFreeNs_, std::vector<std::uint8_t>(bytes, bytes + count)});
  return true;
}

void ModelledBridgeLink::runBoard() {
  // The host waits: the board runs what it has been sent, in order.
  std::vector<std::uint8_t> out;
  while (!toBoard_.empty()) {
    Chunk chunk = std::move(toBoard_.front());
    toBoard_.pop_front();
    BoardTime& time = model_.time;
    // Idle until the frame is in (the board judges the silence when it comes).
    time.reach(chunk.atNs);
    out.clear();
    model_.board.receive(chunk.bytes.data(), chunk.bytes.size(), out);
    if (out.empty()) continue;
    const std::uint64_t start = std::max(time.nowNs(), toHostFreeNs_);
    toHostFreeNs_ = start + out.size() * BYTE_NS;
    toHost_.push_back({toHostFreeNs_ + delayNs_, out});
  }
}

long ModelledBridgeLink::receive(std::uint8_t* into, std::size_t most, std::uint64_t deadlineNs) {
  runBoard();
  if (toHost_.empty() || toHost_.front().atNs > deadlineNs) {
    hostNs_ = std::max(hostNs_, deadlineNs);
    return 0;
  }
  Chunk& front = toHost_.front();
  hostNs_ = std::max(hostNs_, front.atNs);
  const std::size_t n = std::min(most, front.bytes.size());
  std::memcpy(into, front.bytes.data(), n);
  front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (front.bytes.empty()) toHost_.pop_front();
  return static_cast<long>(n);
}

}  // namespace prog48
