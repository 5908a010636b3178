// Finding and claiming the parallel port: at 0x378 unless another base or a
// ppdev device is named. A base is reached through the ppdev device of the
// parport entry with that base, or, where no parport driver is loaded at all,
// with direct port access on x86; a port at any other base is never driven.
// Failures come back as one or two lines for standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port_source.h"

namespace prog48 {

// Where the port is looked for. The program uses the defaults; tests point them
// at folders of their own and turn direct access off.
struct PortPlaces {
  std::string baseAddrDir = "/proc/sys/dev/parport";  // parportN/base-addr
  std::string deviceDir = "/dev";                      // parportN device nodes
  std::string ioportsFile = "/proc/ioports";           // who holds which I/O range
  bool allowDirect = true;
};

// Finds and claims the port, then gives up root if the program runs
// set-user-ID, so files are created as the operator.
PortOpening openParallelPort(const PortPlaces& places, const PortChoice& choice = {});

// Names of the holders of any part of base..base+2 in an ioports listing; empty when none.
std::string holdersOfPorts(const std::string& ioportsText, std::uint16_t base = DATA_PORT);

// prog48's port: the parallel port found in places, or the one --port names.
class ParallelPortSource : public PortSource {
 public:
  explicit ParallelPortSource(PortPlaces places = {}) : places_(std::move(places)) {}
  const char* programName() const override { return "prog48"; }
  bool simulated() const override { return false; }
  PortOpening open(const PortOptions& options, Clock&) override;

 private:
  PortPlaces places_;
};

// setgid and setuid to the real ids when they differ from the effective ones;
// false (with the reason) when that fails or does not stick.
bool dropSetUserId(std::string& why);

}  // namespace prog48
