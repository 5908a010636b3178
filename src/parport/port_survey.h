// What `prog48 ports` tells: the parallel ports the kernel lists, with their
// devices, modes, drivers and this user's access; where it lists none, what
// the firmware and the PCI bus show, and whether direct access would be
// granted; USB printer cables, which cannot drive the adapter. Reads the
// kernel's listings and the device nodes' permissions, and asks for ioperm
// only to give it back: no ioctl, no port register.
#pragma once

#include <string>

#include "parport/parallel_port.h"
#include "parport/parport_list.h"
#include "port/port_backend.h"

namespace prog48 {

// The ports the kernel lists and the other devices the machine shows, and
// whether the chosen one (--port, PROG48_PORT or the default) is one a
// command would reach through its device now (status 0, else EXIT_NO_PORT).
PortListing surveyListedPorts(const PortPlaces& places, const PortChoice& choice);
// Where the kernel lists no port and a base is chosen: whether a command would
// reach it directly (ioperm granted and given back, no register touched, the
// base's lock looked at without taking it); nothing to say otherwise.
PortListing surveyDirectReach(const PortPlaces& places, const PortChoice& choice);

}  // namespace prog48
