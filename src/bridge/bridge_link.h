// BridgeLink: the line to the bridge board as the host's side of the protocol
// sees it: bytes out, bytes in by a deadline, and the host's time. A serial
// device is one (FdLink); tests put a modelled board behind another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prog48::bridge {

class BridgeLink {
 public:
  virtual ~BridgeLink() = default;
  // All of the bytes, or false with errno set (0: the line hung up).
  virtual bool send(const std::uint8_t* bytes, std::size_t count) = 0;
  // Bytes that came, waiting for some until deadlineNs (on nowNs's scale):
  // how many (0: none by then), or -1 with errno set (0: the line hung up).
  virtual long receive(std::uint8_t* into, std::size_t most, std::uint64_t deadlineNs) = 0;
  virtual std::uint64_t nowNs() = 0;
};

// A file descriptor's line (a serial device, a pseudo-terminal, a socket),
// not owned; waits are poll's, on the monotonic clock, and an interrupt's
// signal only shortens one.
class FdLink : public BridgeLink {
 public:
  explicit FdLink(int fd) : fd_(fd) {}
  bool send(const std::uint8_t* bytes, std::size_t count) override;
  long receive(std::uint8_t* into, std::size_t most, std::uint64_t deadlineNs) override;
  std::uint64_t nowNs() override;

 private:
  int fd_;
};

}  // namespace prog48::bridge
