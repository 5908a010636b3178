// The parallel ports the kernel's parport driver knows: each parportN folder
// under a base-address folder (normally /proc/sys/dev/parport) with the I/O
// base its base-addr file gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prog48 {

struct ParportEntry {
  std::string name;    // "parport0"
  int base = -1;       // the first number of base-addr; -1 when unreadable
};

// Every parportN entry, ordered by N; empty when the folder is missing.
std::vector<ParportEntry> listParports(const std::string& baseAddrDir);

// "parport0 at 0x278, parport1 at 0x3bc" (an unreadable base shows as "unknown base").
std::string describeParports(const std::vector<ParportEntry>& ports);

}  // namespace prog48
