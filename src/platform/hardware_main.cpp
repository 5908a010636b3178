// runOnParallelPort: nothing touches the screen until the port is ours, and no
// ending leaves the port claimed.
#include "platform/hardware_main.h"

#include <cstdio>
#include <string>

#include "adapter/adapter_port.h"
#include "operations/operations.h"
#include "platform/monotonic_clock.h"
#include "platform/posix_process_exit.h"
#include "platform/process_exit.h"
#include "platform/releasing_process_exit.h"
#include "platform/tty_terminal.h"

namespace prog48 {

int runOnParallelPort(const char* program, const PortPlaces& places) {
  PortOpening opening = openParallelPort(places);
  if (!opening.port) {
    std::fputs(opening.message.c_str(), stderr);
    return opening.status;
  }
  ClaimedPort& port = *opening.port;
  auto terminal = TtyTerminal::open();
  if (!terminal) {
    port.release();
    std::fprintf(stderr, "%s: no controlling terminal; run it from a terminal\n", program);
    return EXIT_NO_TERMINAL;
  }
  PosixProcessExit posixExit;
  ReleasingProcessExit exit(port, posixExit);
  // A port that stops answering ends the run: terminal back first, then the reason.
  port.onFailure([&](const std::string& what) {
    terminal->restore();
    std::fprintf(stderr, "\r\n%s\n", what.c_str());
    exit.end(EXIT_NO_PORT);
  });
  MonotonicClock clock;
  AdapterPort adapter(port);
  Console console(*terminal, clock, exit);
  Session session(console, adapter);
  runMenu(session);
}

}  // namespace prog48
