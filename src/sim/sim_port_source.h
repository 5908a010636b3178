// SimPortSource: prog48-sim's port, a simulated adapter with an 8749 in its
// socket: erased for each run, or kept in a chip file (--chip-file) that is
// read when the port is opened and written back when it is released.
#pragma once

#include <string>

#include "platform/port_source.h"
#include "sim/sim_adapter.h"

namespace prog48 {

class SimPortSource : public PortSource {
 public:
  const char* programName() const override { return "prog48-sim"; }
  bool simulated() const override { return true; }
  PortOpening open(const PortOptions& options, Clock& clock) override;
  int listPorts(const PortOptions& options, std::string& listing) override;
};

// The simulator as a port the program holds.
class SimulatedPort : public ClaimedPort {
 public:
  // chipFile: where the chip's contents go back at release; empty for none.
  SimulatedPort(Clock& clock, std::string chipFile) : adapter_(clock), chipFile_(std::move(chipFile)) {}
  ~SimulatedPort() override;
  void write(std::uint16_t address, std::uint8_t value) override { adapter_.write(address, value); }
  std::uint8_t read(std::uint16_t address) override { return adapter_.read(address); }
  // Saves the chip to its file, once; a failure is told on standard error.
  void release() override;
  // 0, or the errno of a failed save.
  int releaseError() const override { return saveError_; }
  SimAdapter& adapter() { return adapter_; }

 private:
  SimAdapter adapter_;
  std::string chipFile_;
  bool released_ = false;
  int saveError_ = 0;
};

}  // namespace prog48
