// What `prog48 ports` tells: the parallel ports the kernel lists, with their
// devices, modes, drivers and this user's access; where it lists none, what
// the firmware and the PCI bus show; USB printer cables, which cannot drive
// the adapter. Reads only the kernel's listings and the device nodes'
// permissions: no ioctl, no port register.
#pragma once

#include <string>

#include "parport/parport_list.h"
#include "port/port_source.h"

namespace prog48 {

struct PortSurvey {
  std::string text;     // the listing, each line ending in a new line
  bool usable = false;  // a command would reach the chosen port now: through its device, or directly
};

// choice: the port prog48 would drive now (--port, PROG48_PORT or the default).
PortSurvey surveyPorts(const PortPlaces& places, const PortChoice& choice);

}  // namespace prog48
