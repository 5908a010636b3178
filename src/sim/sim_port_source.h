// SimPortSource: prog48-sim's port, a simulated adapter with an erased 8749 in
// its socket, made fresh for each run; nothing to claim or give back.
#pragma once

#include "platform/port_source.h"
#include "sim/sim_adapter.h"

namespace prog48 {

class SimPortSource : public PortSource {
 public:
  const char* programName() const override { return "prog48-sim"; }
  PortOpening open(Clock& clock) override;
};

// The simulator as a port the program holds; release() has nothing to give back.
class SimulatedPort : public ClaimedPort {
 public:
  explicit SimulatedPort(Clock& clock) : adapter_(clock) {}
  void write(std::uint16_t address, std::uint8_t value) override { adapter_.write(address, value); }
  std::uint8_t read(std::uint16_t address) override { return adapter_.read(address); }
  void release() override {}
  SimAdapter& adapter() { return adapter_; }

 private:
  SimAdapter adapter_;
};

}  // namespace prog48
