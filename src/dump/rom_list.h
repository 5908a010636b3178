// ROM lists: the XML files that name known dumps by size, CRC32 and SHA-1
// (MAME's machine list, Logiqx datafiles, MAME software lists), read
// streaming with expat and matched against the dumps being identified as they
// go by, so a list of hundreds of megabytes never sits in memory. Nothing a
// list points to (an external DTD, an entity) is ever loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dump/checksums.h"
#include "system/failure.h"

namespace prog48 {

// One dump looked for: its size in locations and its checksums.
struct WantedDump {
  std::uint32_t size = 0;
  Checksums sums;
};

// A list entry of the dump's size and CRC32.
struct RomMatch {
  std::string set;          // the machine, game or software ("list:software") holding the entry
  std::string description;  // the set's description; empty where it has none
  std::string rom;          // the entry's own name
  std::string region;       // the rom's region, or its software's dataarea; empty in datafiles
  std::string status;       // as the entry gives it ("baddump", "verified", ...); "good" where it gives none
  bool hasSha1 = false;     // false: the entry names a CRC32 only, so only the CRC32 agreed
};

// What one list holds for one wanted dump. Only the first few entries of each
// kind are kept (memory stays bounded whatever the list repeats); every one is counted.
struct ListFinding {
  static constexpr std::size_t KEPT = 5;
  std::vector<RomMatch> matches;  // size, CRC32 and any SHA-1 agree: bad dumps among them
  std::uint64_t matchCount = 0;
  std::uint64_t goodCount = 0;       // matches whose entry is not a bad dump
  std::vector<RomMatch> collisions;  // size and CRC32 agree, SHA-1 does not: not this dump
  std::uint64_t collisionCount = 0;
  std::uint64_t sameSize = 0;  // entries of the dump's size that hold a dump (nodump ones aside)
};

// A list read to its end: one finding per wanted dump, in their order.
// Failed: EXIT_NO_IMAGE (cannot be opened or read), EXIT_BAD_IMAGE (not
// well-formed XML, with its line and column), EXIT_INTERRUPTED.
struct ListScan : Failure {
  std::vector<ListFinding> findings;
};

// The dumps' entries in one list file, in one pass over it. name is how
// messages call the file.
ListScan scanRomList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted);

// The same over a list given in pieces (a test's or the fuzzer's bytes):
// feed them in order, the last with last set, then take the scan.
class RomListReader {
 public:
  RomListReader(std::string name, std::vector<WantedDump> wanted);
  ~RomListReader();
  RomListReader(const RomListReader&) = delete;
  RomListReader& operator=(const RomListReader&) = delete;

  // False once the bytes so far cannot be a well-formed list; nothing more is read then.
  bool feed(const char* bytes, std::size_t count, bool last);
  // Room for up to count bytes inside the parser, filled by the caller, then
  // handed over with feedBuffer: a file's bytes are never copied twice.
  void* buffer(std::size_t count);
  bool feedBuffer(std::size_t count, bool last);
  // What the bytes fed held; failed with EXIT_BAD_IMAGE if they were not a whole well-formed list.
  ListScan finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace prog48
