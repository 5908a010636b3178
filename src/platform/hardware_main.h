// The body of the hardware programs: claim the port, then take the terminal,
// then run the menu. Shared by prog48 and the test build that points the port
// search at a fake device.
#pragma once

#include "platform/parallel_port.h"

namespace prog48 {

// Returns only when the program cannot start (the exit status); otherwise the
// menu ends the process.
int runOnParallelPort(const char* program, const PortPlaces& places);

}  // namespace prog48
