// A dump's identity: its checksums looked up in the ROM lists given (each read
// once, whatever is looked for in it), the dump notes, and the lines that tell
// both, ready for a command to print under its summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/dump_notes.h"
#include "dump/rom_list.h"

namespace prog48 {

// A list to look in: the file's path and the name messages call it by.
struct RomListFile {
  std::string path;
  std::string name;
};

// What one list said.
struct ListIdentity {
  std::string name;
  ListScan scan;  // failed: the list could not be opened or read; findings are then empty
  // The dump's own finding, and the repeating part's where the dump repeats.
  const ListFinding* whole() const { return scan.failed() ? nullptr : &scan.findings[0]; }
  const ListFinding* repeatUnit() const {
    return scan.failed() || scan.findings.size() < 2 ? nullptr : &scan.findings[1];
  }
};

struct DumpIdentity {
  Checksums sums;
  DumpNotes notes;
  std::vector<ListIdentity> lists;
  // Every line to show, without indentation beyond their own: the notes, then
  // each list's matches (or its refusal) in the order the lists were given.
  std::vector<std::string> lines;

  // Some list holds the dump as an entry that is not a bad dump.
  bool knownGood() const;
  // identify's status for this dump: the highest of each list's failure
  // (EXIT_NO_IMAGE, EXIT_BAD_IMAGE, EXIT_INTERRUPTED) and EXIT_DIFFERENT when
  // lists were given and none holds it as a good dump; EXIT_DONE otherwise.
  int status() const;
  // A list's reading was cut short by an interrupt signal: the run ends by it.
  bool interrupted() const;
};

// The dump (bytes from location 0) against every list, in their order.
DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const std::vector<RomListFile>& lists);
// The same with the dump's checksums already computed (sums: checksumsOf(bytes)),
// read as part (null: a dump on disk), whose row the notes take.
DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Checksums& sums,
                          const std::vector<RomListFile>& lists, const Chip* part = nullptr);

}  // namespace prog48
