// Finding and claiming the parallel port: at 0x378 unless another base or a
// ppdev device is named (by --port or PROG48_PORT). A base is reached through
// the ppdev device of the parport entry with that base, or, where no parport
// driver is loaded at all, with direct port access on x86. A port is never
// chosen on a guess: without a name, ports elsewhere are only listed, each
// with the --port that selects it. Failures come back as lines for standard error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/port_source.h"
#include "system/privileges.h"

namespace prog48 {

// Where the port is looked for. The program uses the defaults; tests point them
// at folders of their own and turn direct access off.
struct PortPlaces {
  std::string baseAddrDir = "/proc/sys/dev/parport";  // parportN/base-addr
  std::string deviceDir = "/dev";                      // parportN device nodes
  std::string ioportsFile = "/proc/ioports";           // who holds which I/O range
  std::string sysClassDir = "/sys/class/parport";      // parportN, also where procfs lacks them
  std::string pnpDir = "/sys/bus/pnp/devices";         // the firmware's devices: */id
  std::string pciDir = "/sys/bus/pci/devices";         // PCI functions: */class
  std::string usbDir = "/dev/usb";                     // USB printer cables: lpN
  // Where the lock of a port reached directly is kept, the first that exists.
  std::vector<std::string> lockDirs = {"/run/lock", "/var/lock"};
  // Set-user-ID, set-group-ID or with file capabilities (AT_SECURE): the
  // program has rights its user lacks. Tests set it to check the refusals.
  bool privileged = runsPrivileged();
  bool allowDirect = true;
};

// Finds and claims the port, then gives up root if the program runs
// set-user-ID, so files are created as the operator.
PortOpening openParallelPort(const PortPlaces& places, const PortChoice& choice = {});

// Direct access, where no parport driver lists a port. The refusal of a
// privileged install for a base other than the three standard ones (empty
// where it drives the base); the lock file of a base, in the first lock folder
// that exists (empty when none does); and who holds that lock, pid being the
// holder /proc/locks names (0: not told).
std::string privilegedBaseRefusal(const PortPlaces& places, std::uint16_t base);
std::string directLockPath(const PortPlaces& places, std::uint16_t base);
std::string lockHolderWords(const std::string& path, std::uint16_t base, pid_t pid);

// Names of the holders of any part of base..base+2 in an ioports listing; empty when none.
std::string holdersOfPorts(const std::string& ioportsText, std::uint16_t base = DATA_PORT);

// prog48's port: the parallel port found in places, or the one --port names.
class ParallelPortSource : public PortSource {
 public:
  explicit ParallelPortSource(PortPlaces places = {}) : places_(std::move(places)) {}
  const char* programName() const override { return "prog48"; }
  bool simulated() const override { return false; }
  PortOpening open(const PortOptions& options, Clock&) override;
  int listPorts(const PortOptions& options, std::string& listing) override;

 private:
  PortPlaces places_;
};

}  // namespace prog48
