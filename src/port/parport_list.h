// The parallel ports the kernel's parport driver knows: each parportN folder
// under a base-address folder (normally /proc/sys/dev/parport) with the I/O
// base its base-addr file gives, the modes it reports and the drivers
// registered on it (devices/NAME) with the one holding it now (devices/active).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prog48 {

struct ParportEntry {
  std::string name;    // "parport0"
  int base = -1;       // the first number of base-addr; -1 when unreadable
  std::string modes;   // "PCSPP,TRISTATE,EPP"; empty when unreadable
  std::vector<std::string> drivers;  // "lp", "ppdev0", ... sorted
  std::string active;  // the driver holding the port; empty when none ("none")
};

// Every parportN entry, ordered by N; empty when the folder is missing.
// extraNames: more parportN names known elsewhere (/sys/class/parport), listed too.
std::vector<ParportEntry> listParports(const std::string& baseAddrDir, const std::vector<std::string>& extraNames = {});

// "parport0 at 0x278, parport1 at 0x3bc" (an unreadable base shows as "unknown base").
std::string describeParports(const std::vector<ParportEntry>& ports);

// N of "parportN", or -1 for any other name.
int parportNumber(const std::string& name);

// The readings the port's listings are made of. A folder's entries, sorted,
// "." and ".." left out (none when it cannot be read); a file's whole text
// (empty when it cannot be read); the group owning a path, by name or else by
// number (empty when it cannot be told).
std::vector<std::string> namesIn(const std::string& folder);
std::string contentOf(const std::string& file);
std::string groupOf(const std::string& path);

}  // namespace prog48
