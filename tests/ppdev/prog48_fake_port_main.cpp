// prog48-fake-port: prog48 for tests, with the base-address folder and the
// device folder taken from its first two arguments and direct port access off,
// so it can only ever reach a device a test serves. The arguments after them
// are prog48's own.
#include <cstdio>
#include <vector>

#include "platform/exit_status.h"
#include "platform/parallel_port.h"
#include "program/run_program.h"

int main(int argc, char** argv) {
  using namespace prog48;
  if (argc < 3) {
    std::fprintf(stderr, "usage: prog48-fake-port BASE-ADDR-DIR DEVICE-DIR [ARGUMENTS]\n");
    return EXIT_USAGE;
  }
  PortPlaces places;
  places.baseAddrDir = argv[1];
  places.deviceDir = argv[2];
  places.allowDirect = false;
  ParallelPortSource port(places);
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 3, argv + argc);
  args.push_back(nullptr);
  return runProgram(port, static_cast<int>(args.size()) - 1, args.data());
}
