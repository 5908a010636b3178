// Matching a list's entries against the dumps being identified, as the
// datafile tools match: an entry is a dump's when the size agrees and every
// hash the entry gives (CRC32, MD5, SHA-1) agrees. The dumps are indexed by
// size and by each hash, so one pass over a list serves any number of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dump/checksums.h"
#include "dump/rom_list.h"

namespace prog48 {

// One dump looked for: its size in locations and its checksums.
struct WantedDump {
  std::uint32_t size = 0;
  Checksums sums;
};

// The processor types of this family, as MAME's machine list names them.
const std::vector<std::string_view>& familyProcessors();

// A list entry of the dump's size whose hashes agree (or, for a collision, some agree).
struct RomMatch {
  std::string set;          // the machine, game or software ("list:software") holding the entry
  std::string description;  // the set's description; empty where it has none
  std::string rom;          // the entry's own name
  std::string region;       // the rom's region, or its software's dataarea; empty in datafiles
  std::string status;       // as the entry gives it ("baddump", "verified", ...); "good" where it gives none
  std::string parent;       // the set's parent where the set is a clone
  bool device = false;      // the set is a device (a keyboard controller), not a machine
  std::string processor;    // the family's processor whose program the rom is; empty for any other rom
  bool crcGiven = false;    // which hashes the entry gives
  bool md5Given = false;
  bool sha1Given = false;
  std::string agreed;       // collisions: the hashes that agree ("CRC32")
  std::string differed;     // collisions: those that do not ("SHA-1")
  std::uint64_t order = 0;  // the set's place in the list
};

// What one list holds for one wanted dump. Only the first entries are kept
// (memory stays bounded whatever the list repeats), the family's programs
// before others; every one is counted.
struct ListFinding {
  static constexpr std::size_t KEPT = 64;
  std::vector<RomMatch> matches;  // size and every given hash agree: bad dumps among them
  std::uint64_t matchCount = 0;
  std::uint64_t goodCount = 0;       // matches whose entry is not a bad dump
  std::vector<RomMatch> collisions;  // size and some hash agree, another does not: not this dump
  std::uint64_t collisionCount = 0;
  std::uint64_t sameSize = 0;  // entries of the dump's size that hold a dump (nodump ones aside)
};

// A list read to its end: one finding per wanted dump, in their order, and
// the list's own name and version where it gives them. Failed as readRomList.
struct ListScan : Failure {
  std::vector<ListFinding> findings;
  std::string listName;
  std::string listVersion;
  std::string indexNote;  // why the list's index was bypassed (list_index.h); empty when it was not
};

// The sink that matches a list's entries against the wanted dumps.
class RomMatcher final : public ListSink {
 public:
  explicit RomMatcher(std::vector<WantedDump> wanted);

  void header(std::string_view name, std::string_view version) override;
  bool wantsSize(std::string_view size) override;
  void beginSet() override;
  void setName(std::string_view name) override;
  void setParent(std::string_view cloneOf) override;
  void setDevice() override;
  void description(std::string_view text) override;
  void rom(const ListRom& rom) override;
  void cpu(std::string_view tag, std::string_view name) override;
  void endSet() override;

  // The entries of size the list holds, counted elsewhere (an index): they stand for those fed.
  void countEntries(std::uint32_t size, std::uint64_t count);

  // The findings, or the read's failure with none.
  ListScan result(const Failure& read);

 private:
  struct Bucket {
    std::vector<std::size_t> dumps;
    std::unordered_multimap<std::uint32_t, std::size_t> byCrc;
    std::unordered_multimap<std::string, std::size_t> byMd5;
    std::unordered_multimap<std::string, std::size_t> bySha1;
    std::uint64_t sameSize = 0;
    std::optional<std::uint64_t> counted;  // countEntries's figure, which wins
  };
  struct Pending {
    std::size_t dump;
    bool collision;
    RomMatch match;
  };
  void commit();

  std::vector<WantedDump> wanted_;
  std::vector<ListFinding> findings_;
  std::unordered_map<std::uint32_t, Bucket> bySize_;
  Bucket* sized_ = nullptr;  // the bucket of the size wantsSize last said yes to
  std::string listName_;
  std::string listVersion_;
  std::uint64_t order_ = 0;
  std::string set_;
  std::string description_;
  std::string parent_;
  bool device_ = false;
  std::vector<std::pair<std::string, std::string>> cpus_;  // the set's family processors: tag, name
  std::vector<Pending> pending_;                           // the set's entries that concern a dump
};

// The dumps' entries in one list file, in one pass over it. name is how
// messages call the file.
ListScan scanRomList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted);

}  // namespace prog48
