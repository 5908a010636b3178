// prog48-fake-port: prog48 for tests, with the base-address folder and the
// device folder taken from its first two arguments and the ppdev row alone (no
// direct access), so it can only ever reach a device a test serves. The arguments after them
// are prog48's own.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "parport/parport_backends.h"
#include "program/run_program.h"
#include "system/exit_status.h"

int main(int argc, char** argv) {
  using namespace prog48;
  if (argc < 3) {
    std::fprintf(stderr, "usage: prog48-fake-port BASE-ADDR-DIR DEVICE-DIR [ARGUMENTS]\n");
    return EXIT_USAGE;
  }
  PortPlaces places;
  places.baseAddrDir = argv[1];
  places.deviceDir = argv[2];
  // The other places sit beside the base-address folder, in the test's own folder
  // (as FakePortFolders lays them out), so nothing of the machine's own is read.
  const std::filesystem::path root = std::filesystem::path(argv[1]).parent_path();
  places.ioportsFile = (root / "ioports").string();
  places.sysClassDir = (root / "class").string();
  places.pnpDir = (root / "pnp").string();
  places.pciDir = (root / "pci").string();
  places.usbDir = (root / "usb").string();
  PpdevBackend ppdev(places);
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 3, argv + argc);
  args.push_back(nullptr);
  return runProgram({"prog48", parallelPortBackends(ppdev, nullptr)}, static_cast<int>(args.size()) - 1, args.data());
}
