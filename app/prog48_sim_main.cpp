// prog48-sim: the whole program over a simulated adapter with an erased 8749
// in its socket, for trying the dialogue without hardware.
#include <cstdio>

#include "adapter/adapter_port.h"
#include "operations/operations.h"
#include "platform/monotonic_clock.h"
#include "platform/posix_process_exit.h"
#include "platform/realtime_scheduling.h"
#include "platform/tty_terminal.h"
#include "sim/sim_adapter.h"

int main(int argc, char**) {
  using namespace prog48;
  if (argc > 1) {
    std::fprintf(stderr, "prog48-sim: takes no arguments\n");
    return EXIT_USAGE;
  }
  // Keeps other processes from stretching the programming pulses; without the
  // privilege the program runs as before.
  tryRealTimeScheduling();
  auto terminal = TtyTerminal::open();
  if (!terminal) {
    std::fprintf(stderr, "prog48-sim: no controlling terminal; run it from a terminal\n");
    return EXIT_NO_TERMINAL;
  }
  MonotonicClock clock;
  SimAdapter simulator(clock);
  AdapterPort adapter(simulator);
  PosixProcessExit exit;
  Console console(*terminal, clock, exit);
  Session session(console, adapter);
  runMenu(session);
}
