// SimPortSource: prog48-sim's port, a simulated adapter with the chips'
// table's simulated chip in its socket: erased for each run, or the chip a
// chip file holds (--chip-file), held for the run and changed in place as the
// chip changes.
#pragma once

#include <string>

#include "system/exit_status.h"
#include "port/port_source.h"
#include "sim/chip_file.h"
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
  // file: the chip's file, written at each change; null for none.
  SimulatedPort(Clock& clock, std::unique_ptr<ChipFile> file);
  ~SimulatedPort() override;
  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override { return adapter_.read(reg); }
  // Closes the chip file, which gives its lock back; every change is in it
  // already. A file another process cut short meanwhile is said, and is the
  // releaseError (EIO).
  void release() override;
  int releaseError() const override { return releaseError_; }
  int failureStatus() const override { return !storeFailure_.empty() ? EXIT_IO_ERROR : EXIT_NO_PORT; }
  SimAdapter& adapter() { return adapter_; }

 private:
  SimAdapter adapter_;
  std::unique_ptr<ChipFile> file_;
  std::string storeFailure_;
  int releaseError_ = 0;
};

}  // namespace prog48
