// A dump's identity: its checksums looked up in the ROM lists given (each read
// once for every dump of the run), the dump notes, and the lines that tell
// both, ready for a command to print under its summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/dump_notes.h"
#include "dump/mame_lines.h"
#include "dump/nearest_rom.h"
#include "dump/rom_matcher.h"

namespace prog48 {

// A list to look in: the file's path ("-": standard input) and the name messages call it by.
struct RomListFile {
  std::string path;
  std::string name;
};

// Where dumps are looked up: the --dat lists, and the --roms folders and zips
// of ROM files for the nearest known dump of one no list names.
struct Lookups {
  std::vector<RomListFile> lists;
  std::vector<RomListFile> roms;
  std::string indexFolder;  // where the lists' indexes are kept (list_index.h); empty: none
};

// What one list said of one dump.
struct ListIdentity {
  std::string name;
  Failure read;  // the list could not be opened or read: the findings are then empty
  std::string listName;
  std::string listVersion;
  std::string indexNote;              // why the list's index was bypassed
  ListFinding whole;                  // the dump's own entries
  std::optional<ListFinding> repeat;  // the repeating part's, where the dump repeats
};

struct DumpIdentity {
  Checksums sums;
  DumpNotes notes;
  bool blank = false;  // one value everywhere: its matches prove nothing
  std::vector<ListIdentity> lists;
  // With --roms, for a dump no list names: the ROM files nearest it.
  std::optional<NearestRoms> nearest;
  // With --mame: the lines a new dump is sent in with.
  std::optional<MameLines> mame;
  // Every line to show, without indentation beyond their own: the notes, then
  // each list's matches in the order the lists were given.
  std::vector<std::string> lines;

  // Some list holds the dump as an entry that is not a bad dump, or a ROM file holds its very bytes.
  bool knownGood() const;
  // identify's status for this dump: the highest of each list's failure
  // (EXIT_NO_IMAGE, EXIT_BAD_IMAGE, EXIT_INTERRUPTED) and EXIT_DIFFERENT when
  // lists were given and none holds it as a good dump, or it is blank;
  // EXIT_DONE otherwise.
  int status() const;
  // A list's reading was cut short by an interrupt signal: the run ends by it.
  bool interrupted() const;
};

// The dumps (bytes from location 0) against every list, each list read once.
// Each list's name and version, or its refusal, is among the first dump's
// lines only. part: the row the bytes were read as, whose row the notes take (null: dumps on disk).
// A --roms file that cannot be read is among the first dump's lines.
std::vector<DumpIdentity> identifyDumps(const std::vector<std::vector<std::uint8_t>>& dumps, const Lookups& where,
                                        const Chip* part = nullptr);
// Against the lists alone.
std::vector<DumpIdentity> identifyDumps(const std::vector<std::vector<std::uint8_t>>& dumps,
                                        const std::vector<RomListFile>& lists);

// One dump against every list.
DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Lookups& where);
DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const std::vector<RomListFile>& lists);
// The same with the dump's checksums already computed (sums: checksumsOf(bytes)),
// read as part (null: a dump on disk).
DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Checksums& sums, const Lookups& where,
                          const Chip* part = nullptr);

}  // namespace prog48
