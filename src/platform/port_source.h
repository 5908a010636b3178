// PortSource: where a program gets the port it drives (the parallel port, or a
// simulated adapter). The program asks once, before it takes the terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/claimed_port.h"
#include "platform/clock.h"

namespace prog48 {

struct PortOpening {
  std::unique_ptr<ClaimedPort> port;  // set on success
  int status = 0;                     // EXIT_NO_PORT, or EXIT_INTERRUPTED for the interrupt key
  std::string message;                // the lines to show on failure, each ending in a new line
};

class PortSource {
 public:
  virtual ~PortSource() = default;
  // The program's name, as its messages begin.
  virtual const char* programName() const = 0;
  // The port, claimed for this process; clock is the one that times the pulses.
  virtual PortOpening open(Clock& clock) = 0;
};

}  // namespace prog48
