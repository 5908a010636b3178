// prog48's rows of the table of port backends: the parallel port through the
// kernel's ppdev driver, and reached directly with the processor's port
// instructions where no parallel-port driver is loaded. Both take --port (or
// PROG48_PORT); a base goes to ppdev when the kernel lists any port, else to
// direct access, which is therefore the row after ppdev's.
#pragma once

#include <string>
#include <vector>

#include "parport/parport_list.h"
#include "port/port_backend.h"
#include "system/monotonic_clock.h"

namespace prog48 {

// What both rows share: the places they look in, the --port forms, the clock.
class ParallelPortBackend : public PortBackend {
 public:
  explicit ParallelPortBackend(PortPlaces places) : places_(std::move(places)) {}
  std::string reaches() const override { return "for an adapter on the PC parallel port"; }
  bool takesPort(const std::string& text) const override;
  std::string defaultPort() const override { return "0x378"; }
  Clock& clock() override { return clock_; }

 protected:
  PortPlaces places_;

 private:
  MonotonicClock clock_;
};

class PpdevBackend : public ParallelPortBackend {
 public:
  explicit PpdevBackend(PortPlaces places = {}) : ParallelPortBackend(std::move(places)) {}
  std::vector<PortForm> portForms() const override;
  std::string surveyHelp() const override;
  PortOpening open(const PortRequest& request) override;
  PortListing survey(const PortRequest& request) override;
};

class DirectBackend : public ParallelPortBackend {
 public:
  explicit DirectBackend(PortPlaces places = {}) : ParallelPortBackend(std::move(places)) {}
  std::vector<PortForm> portForms() const override;
  bool takesPort(const std::string& text) const override;
  PortOpening open(const PortRequest& request) override;
  PortListing survey(const PortRequest& request) override;
};

// prog48's port: these rows (ppdev's first), PROG48_PORT when --port is
// absent, and prog48-sim as the sibling whose options (withSiblingOptions) it names.
inline PortBackends parallelPortBackends(PpdevBackend& ppdev, DirectBackend* direct) {
  PortBackends backends{
      {&ppdev}, "PROG48_PORT", {"prog48-sim", "whose chip is simulated; prog48 drives the chip in the adapter", {}}};
  if (direct) backends.rows.push_back(direct);
  return backends;
}

}  // namespace prog48
