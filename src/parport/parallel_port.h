// Finding and claiming the parallel port: at 0x378 unless another base or a
// ppdev device is named (by --port or PROG48_PORT). A base is reached through
// the ppdev device of the parport entry with that base, or, where no parport
// driver is loaded at all, with direct port access on x86. A port is never
// chosen on a guess: without a name, ports elsewhere are only listed, each
// with the --port that selects it. Failures come back as lines for standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/port_source.h"
#include "parport/parport_list.h"

namespace prog48 {

// Finds and claims the port, then gives up root if the program runs
// set-user-ID, so files are created as the operator.
PortOpening openParallelPort(const PortPlaces& places, const PortChoice& choice = {});

// prog48's port: the parallel port found in places, or the one --port names.
class ParallelPortSource : public PortSource {
 public:
  explicit ParallelPortSource(PortPlaces places = {}) : places_(std::move(places)) {}
  const char* programName() const override { return "prog48"; }
  bool simulated() const override { return false; }
  PortOpening open(const PortOptions& options, Clock&) override;
  int listPorts(const PortOptions& options, std::string& listing) override;

 private:
  PortPlaces places_;
};

}  // namespace prog48
