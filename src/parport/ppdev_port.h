// PpdevPort: the parallel port through the kernel's ppdev driver (/dev/parportN).
// Opening claims the port exclusively, so no printer driver shares it while the
// adapter is driven, and makes the data lines outputs. Each access is one ioctl;
// bytes pass unchanged, the port's own inversions are in its hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/claimed_port.h"
#include "system/shown_text.h"

namespace prog48 {

class PpdevPort : public ClaimedPort {
 public:
  enum class Refusal {
    None,
    Missing,      // no such device: ppdev not loaded, or no port behind the node
    Permission,   // the device exists but this user may not open it
    Busy,         // another driver holds the port
    NotParport,   // opened, but the claim is an ioctl it does not know (ENOTTY): no ppdev device
    Interrupted,  // the interrupt key ended a wait for the claim
    Other,
  };

  struct Opening {
    std::unique_ptr<PpdevPort> port;  // set when the port is claimed
    Refusal refusal = Refusal::None;
    int error = 0;     // errno of the failed step
    std::string step;  // "open", "PPEXCL", "PPCLAIM", "PPDATADIR"
  };

  // Opens the device read-write (never as a controlling terminal), then
  // PPEXCL, PPCLAIM and PPDATADIR 0. A claim
  // that has to wait ends when an interrupt signal arrives (interrupt_signals.h).
  static Opening open(const std::string& device);

  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // The data register is written with PPWDATA, the control register with
  // PPWCONTROL, the status register read with PPRSTATUS.
  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override;
  // PPRELEASE and close.
  void release() override;

 private:
  PpdevPort(int fd, const std::string& device) : fd_(fd), device_(shownText(device)) {}
  void call(unsigned long request, void* arg, const char* name);

  int fd_;
  std::string device_;  // as messages show it
};

}  // namespace prog48
