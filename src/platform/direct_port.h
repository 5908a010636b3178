// DirectPort: the parallel port's three registers reached with the processor's
// in and out instructions after ioperm (x86 only). Used only where no kernel
// driver has the port: it needs root or CAP_SYS_RAWIO and kernel lockdown
// refuses it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/claimed_port.h"

namespace prog48 {

class DirectPort : public ClaimedPort {
 public:
  struct Opening {
    std::unique_ptr<DirectPort> port;
    int error = 0;  // errno of ioperm; ENOSYS where there are no port instructions
  };

  // ioperm(0x378, 3, 1).
  static Opening open();

  ~DirectPort() override;
  DirectPort(const DirectPort&) = delete;
  DirectPort& operator=(const DirectPort&) = delete;

  void write(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t read(std::uint16_t address) override;
  // ioperm(0x378, 3, 0): giving access up needs no privilege.
  void release() override;

 private:
  DirectPort() = default;
  bool open_ = true;
};

}  // namespace prog48
