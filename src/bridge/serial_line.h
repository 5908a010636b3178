// The serial device the bridge is on: opened with the user's rights, held
// alone (flock and TIOCEXCL), raw at 1,000,000 baud, low latency. Failures
// come back as lines for standard error with their remedy.
#pragma once

#include <string>

#include "system/failure.h"

namespace prog48::bridge {

inline constexpr unsigned BRIDGE_BAUD = 1'000'000;

// The device, open; or why not (EXIT_NO_PORT).
struct SerialOpening : Failure {
  int fd = -1;
};
SerialOpening openSerialLine(const std::string& device);

// The line set raw at the baud rate (BOTHER through termios2, since the
// classic speed table stops at B4000000 but has no exact 1,000,000 on every
// libc) with ASYNC_LOW_LATENCY where the driver takes it, and its buffers
// emptied: 0, or the errno.
int setRawLine(int fd, unsigned baud);

// The processes other than this one that have the device open: "process 812
// (ModemManager)", joined by ", "; empty when none can be told.
std::string holdersOf(const std::string& device);

}  // namespace prog48::bridge
