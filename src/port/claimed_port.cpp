// The default failure of a claimed port: say why, give the port back, end.
#include "port/claimed_port.h"

#include <unistd.h>

#include <cstdlib>

#include "system/exit_status.h"
#include "system/report.h"

namespace prog48 {

void ClaimedPort::fail(const std::string& what) {
  if (failure_) failure_(what);
  report::error(what);
  release();
  std::_Exit(failureStatus());
}

int ClaimedPort::failureStatus() const { return EXIT_NO_PORT; }

}  // namespace prog48
