// SimPortSource: the simulated adapter lives on the heap, off main's stack.
#include "sim/sim_port_source.h"

#include <memory>

namespace prog48 {

PortOpening SimPortSource::open(Clock& clock) {
  PortOpening opening;
  opening.port = std::make_unique<SimulatedPort>(clock);
  return opening;
}

}  // namespace prog48
