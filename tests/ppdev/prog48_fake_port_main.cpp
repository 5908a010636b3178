// prog48-fake-port: prog48 for tests, with the base-address folder and the
// device folder taken from its arguments and direct port access off, so it
// can only ever reach a device a test serves.
#include <cstdio>

#include "platform/hardware_main.h"
#include "platform/process_exit.h"

int main(int argc, char** argv) {
  using namespace prog48;
  if (argc != 3) {
    std::fprintf(stderr, "usage: prog48-fake-port BASE-ADDR-DIR DEVICE-DIR\n");
    return EXIT_USAGE;
  }
  PortPlaces places;
  places.baseAddrDir = argv[1];
  places.deviceDir = argv[2];
  places.allowDirect = false;
  return runOnParallelPort("prog48", places);
}
