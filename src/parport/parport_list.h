// The parallel ports the kernel's parport driver knows: each parportN folder
// under a base-address folder (normally /proc/sys/dev/parport) with the I/O
// base its base-addr file gives, the modes it reports and the drivers
// registered on it (devices/NAME) with the one holding it now (devices/active);
// who holds an I/O range (/proc/ioports), and USB printer cables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/privileges.h"

namespace prog48 {

// Where the port is looked for. The program uses the defaults; tests point them
// at folders of their own.
struct PortPlaces {
  std::string baseAddrDir = "/proc/sys/dev/parport";  // parportN/base-addr
  std::string deviceDir = "/dev";                     // parportN device nodes
  std::string ioportsFile = "/proc/ioports";          // who holds which I/O range
  std::string sysClassDir = "/sys/class/parport";     // parportN, also where procfs lacks them
  std::string pnpDir = "/sys/bus/pnp/devices";        // the firmware's devices: */id
  std::string pciDir = "/sys/bus/pci/devices";        // PCI functions: */class
  std::string usbDir = "/dev/usb";                    // USB printer cables: lpN
  // Where the lock of a port reached directly is kept, the first that exists.
  std::vector<std::string> lockDirs = {"/run/lock", "/var/lock"};
  // Set-user-ID, set-group-ID or with file capabilities (AT_SECURE): the
  // program has rights its user lacks. Tests set it to check the refusals.
  bool privileged = runsPrivileged();
};

struct ParportEntry {
  std::string name;                  // "parport0"
  int base = -1;                     // the first number of base-addr; -1 when unreadable
  std::string modes;                 // "PCSPP,TRISTATE,EPP"; empty when unreadable
  std::vector<std::string> drivers;  // "lp", "ppdev0", ... sorted
  std::string active;                // the driver holding the port; empty when none ("none")
};

// Every parportN entry, ordered by N; empty when the folder is missing.
// extraNames: more parportN names known elsewhere (/sys/class/parport), listed too.
std::vector<ParportEntry> listParports(const std::string& baseAddrDir, const std::vector<std::string>& extraNames = {});

// "parport0 at 0x278, parport1 at 0x3bc" (an unreadable base shows as "unknown base").
std::string describeParports(const std::vector<ParportEntry>& ports);

// N of "parportN", or -1 for any other name.
int parportNumber(const std::string& name);

// Names of the holders of any part of base..base+2 in an ioports listing; empty when none.
std::string holdersOfPorts(const std::string& ioportsText, std::uint16_t base);

// A USB printer cable's device (/dev/usb/lpN, or any node of the USB printer driver).
bool isUsbPrinter(const PortPlaces& places, const std::string& device);
// "lpN", the name of such a cable's node under /dev/usb.
bool isUsbLpName(const std::string& name);
// Why such a device cannot drive the adapter, and what does (one line, no program name).
std::string usbPrinterWords(const std::string& device);

// The readings the port's listings are made of. A folder's entries, sorted,
// "." and ".." left out (none when it cannot be read); a file's whole text
// (empty when it cannot be read); the group owning a path, by name or else by
// number (empty when it cannot be told).
std::vector<std::string> namesIn(const std::string& folder);
std::string contentOf(const std::string& file);
std::string groupOf(const std::string& path);

}  // namespace prog48
