// prog48's rows of the table of port backends, as both its main() and the
// completion's generator pass them: the parallel port's (ppdev, then direct
// access) and the bridge board's on a serial device.
#pragma once

#include "bridge/serial_backend.h"
#include "parport/parport_backends.h"

namespace prog48 {

struct Prog48Rows {
  PpdevBackend ppdev;
  DirectBackend direct;
  bridge::SerialBackend serial;

  PortBackends backends() {
    PortBackends b = parallelPortBackends(ppdev, &direct);
    b.rows.push_back(&serial);
    return b;
  }
};

}  // namespace prog48
