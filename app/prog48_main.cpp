// prog48: the programmer on the parallel port at 0x378, through ppdev or, where
// no parallel-port driver is loaded, direct port access.
#include <cstdio>

#include "platform/hardware_main.h"
#include "platform/process_exit.h"
#include "platform/realtime_scheduling.h"

int main(int argc, char**) {
  using namespace prog48;
  if (argc > 1) {
    std::fprintf(stderr, "prog48: takes no arguments\n");
    return EXIT_USAGE;
  }
  // Keeps other processes from stretching the programming pulses; without the
  // privilege the program runs as before.
  tryRealTimeScheduling();
  return runOnParallelPort("prog48", PortPlaces{});
}
