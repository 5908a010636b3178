// FdLink: write until all is out, poll and read until the deadline.
#include "bridge/bridge_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace prog48::bridge {

std::uint64_t FdLink::nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

bool FdLink::send(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
      if (p.revents & (POLLHUP | POLLERR)) {
        errno = (p.revents & POLLERR) ? EIO : 0;
        return false;
      }
      continue;
    }
    if (n == 0) errno = 0;
    return false;
  }
  return true;
}

long FdLink::receive(std::uint8_t* into, std::size_t most, std::uint64_t deadlineNs) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, most);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) {
      errno = 0;  // a hang-up: the device is gone
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    const std::uint64_t now = nowNs();
    if (now >= deadlineNs) return 0;
    pollfd p{fd_, POLLIN, 0};
    const std::uint64_t leftMs = (deadlineNs - now + 999'999) / 1'000'000;
    const int ready = ::poll(&p, 1, static_cast<int>(leftMs > 60'000 ? 60'000 : leftMs));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      errno = (p.revents & POLLHUP) ? 0 : EIO;
      return -1;
    }
  }
}

}  // namespace prog48::bridge
