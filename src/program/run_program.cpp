// runProgram: nothing touches the screen until the port is ours, and no ending
// leaves the port claimed or the terminal raw.
#include "program/run_program.h"

#include <cstdio>
#include <string>

#include "adapter/adapter_port.h"
#include "console/console.h"
#include "operations/operations.h"
#include "platform/exit_status.h"
#include "platform/monotonic_clock.h"
#include "platform/posix_process_exit.h"
#include "platform/realtime_scheduling.h"
#include "platform/releasing_process_exit.h"
#include "platform/tty_terminal.h"

namespace prog48 {

int runProgram(PortSource& source, int argc, char**) {
  const char* program = source.programName();
  if (argc > 1) {
    std::fprintf(stderr, "%s: takes no arguments\n", program);
    return EXIT_USAGE;
  }
  // Keeps other processes from stretching the programming pulses; without the
  // privilege the program runs as before.
  tryRealTimeScheduling();
  MonotonicClock clock;
  PortOpening opening = source.open(clock);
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
  AdapterPort adapter(port);
  Console console(*terminal, exit);
  Session session(console, adapter, clock);
  runMenu(session);
}

}  // namespace prog48
