// DirectPort: the parallel port's three registers reached with the processor's
// in and out instructions after ioperm (x86 only), at base, base + 1 and base
// + 2. Used only where no kernel driver has the port: it needs root or
// CAP_SYS_RAWIO and kernel lockdown refuses it.
#pragma once

#include <cstdint>
#include <memory>

#include "port/claimed_port.h"

namespace prog48 {

class DirectPort : public ClaimedPort {
 public:
  struct Opening {
    std::unique_ptr<DirectPort> port;
    int error = 0;  // errno of ioperm; ENOSYS where there are no port instructions
  };

  // ioperm(base, 3, 1). lockFd: the open lock file that keeps other runs off
  // this base (the port owns it from here, and closes it when released).
  static Opening open(std::uint16_t base = DATA_PORT, int lockFd = -1);

  ~DirectPort() override;
  DirectPort(const DirectPort&) = delete;
  DirectPort& operator=(const DirectPort&) = delete;

  // address is DATA_PORT, STATUS_PORT or CONTROL_PORT; the access goes to the
  // same register of the port at base.
  void write(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t read(std::uint16_t address) override;
  // ioperm(base, 3, 0): giving access up needs no privilege.
  void release() override;

 private:
  DirectPort(std::uint16_t base, int lockFd) : base_(base), lockFd_(lockFd) {}
  std::uint16_t at(std::uint16_t address) const { return static_cast<std::uint16_t>(base_ + (address - DATA_PORT)); }
  std::uint16_t base_;
  int lockFd_;
  bool open_ = true;
};

}  // namespace prog48
