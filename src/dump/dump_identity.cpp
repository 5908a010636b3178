// identifyDumps: the checksums and notes of each dump, one scan of each list
// for all of them and their repeating parts, and the lines that tell what
// each list holds.
#include "dump/dump_identity.h"

#include <algorithm>
#include <map>

#include "dump/list_index.h"
#include "system/exit_status.h"
#include "system/hex_text.h"

namespace prog48 {
namespace {

// Entries named under a heading; the rest are counted.
constexpr std::size_t SHOWN = 5;

// A list's text as it may be shown: no control character (C0, DEL, or C1
// in UTF-8) reaches the terminal, and runs of white space (a description over
// two lines) are one space.
std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c1) ++i;
    if (c < 0x20 || c == 0x7F || c == ' ' || c1) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string entries(std::uint64_t n) { return groupedCount(n) + (n == 1 ? " entry" : " entries"); }

// The hashes an entry gives short of a SHA-1, for the note that only they agreed.
std::string givenShortOfSha1(const RomMatch& m) {
  if (m.sha1Given) return "";
  if (m.crcGiven && m.md5Given) return "CRC32 and MD5";
  return m.crcGiven ? "CRC32" : "MD5";
}

// "ddragon2u "Double Dragon II (US)", a clone of ddragon2: rom 26ae-0.bin, region mcu, good"
std::string entryLine(const RomMatch& m, bool collision) {
  const std::string set = m.set.empty() ? "(no set)" : shown(m.set);
  const std::string description = shown(m.description);
  std::string line = "  " + set + (description.empty() ? "" : " \"" + description + "\"");
  if (m.device) line += " (a device)";
  if (!m.parent.empty()) line += ", a clone of " + shown(m.parent);
  line += ": rom " + (m.rom.empty() ? "(unnamed)" : shown(m.rom));
  if (!m.region.empty()) line += ", region " + shown(m.region);
  line += ", " + shown(m.status);
  if (collision) return line;
  std::string said;
  if (m.status == "baddump") said = "a known bad dump";
  if (!m.processor.empty()) said += (said.empty() ? "" : "; ") + std::string("the program of its ") + m.processor;
  if (!said.empty()) line += ": " + said;
  if (const std::string given = givenShortOfSha1(m); !given.empty())
    line += " (" + given + " only: the entry gives no SHA-1)";
  return line;
}

// The family's programs first; then each parent, in the list's order, with
// its own clones after it (a parent not among them stands where its first clone does).
std::vector<const RomMatch*> inTellingOrder(const std::vector<RomMatch>& kept) {
  const auto familyOf = [](const RomMatch& m) -> const std::string& { return m.parent.empty() ? m.set : m.parent; };
  std::map<std::string, std::uint64_t> place;
  for (const RomMatch& m : kept) {
    if (m.parent.empty()) place[m.set] = m.order;
  }
  for (const RomMatch& m : kept) place.emplace(familyOf(m), m.order);
  std::vector<const RomMatch*> order;
  for (const RomMatch& m : kept) order.push_back(&m);
  const auto rank = [&](const RomMatch* m) {
    return std::make_tuple(m->processor.empty(), place[familyOf(*m)], !m->parent.empty(), m->order);
  };
  std::stable_sort(order.begin(), order.end(), [&](const RomMatch* a, const RomMatch* b) { return rank(a) < rank(b); });
  return order;
}

void listEntries(std::vector<std::string>& lines, const std::vector<RomMatch>& kept, std::uint64_t count,
                 bool collision) {
  const std::vector<const RomMatch*> order = inTellingOrder(kept);
  const std::size_t shownCount = std::min(order.size(), SHOWN);
  for (std::size_t i = 0; i < shownCount; ++i) lines.push_back(entryLine(*order[i], collision));
  if (count > shownCount) lines.push_back("  and " + groupedCount(count - shownCount) + " more");
}

// The list's name and version, once a run, or its refusal.
void titleList(std::vector<std::string>& lines, const ListIdentity& list) {
  if (!list.indexNote.empty()) lines.push_back(list.indexNote);
  if (list.read.failed()) {
    lines.push_back(list.read.message);
  } else if (!list.listName.empty() || !list.listVersion.empty()) {
    const std::string title = shown(list.listName + (list.listVersion.empty() ? "" : " " + list.listVersion));
    lines.push_back(shown(list.name) + ": " + title);
  }
}

void tellList(std::vector<std::string>& lines, const ListIdentity& list, std::uint32_t size, std::uint32_t unit) {
  if (list.read.failed()) return;
  const std::string name = shown(list.name);
  const ListFinding& f = list.whole;
  if (f.matchCount > 0) {
    lines.push_back(name + ": the dump matches " + entries(f.matchCount));
    listEntries(lines, f.matches, f.matchCount, false);
  }
  if (f.collisionCount > 0) {
    const RomMatch& first = f.collisions.front();
    lines.push_back(name + ": same " + first.agreed + ", different " + first.differed + ": not this dump (" +
                    entries(f.collisionCount) + ")");
    listEntries(lines, f.collisions, f.collisionCount, true);
  }
  if (f.matchCount == 0) {
    lines.push_back(name + ": no match; the list holds " + entries(f.sameSize) + " of " + groupedCount(size) +
                    " bytes");
  }
  if (list.repeat && list.repeat->matchCount > 0) {
    const std::string which =
        unit == size / 2 ? "the lower half matches " : "the lower " + groupedCount(unit) + " locations match ";
    lines.push_back(name + ": " + which + entries(list.repeat->matchCount));
    listEntries(lines, list.repeat->matches, list.repeat->matchCount, false);
  }
}

// "differs from dd.zip:a.bin in 1 bit (0x123 bit 3): a weak cell, or a bit the read lost"
std::string nearLine(const NearRom& r) {
  const std::string file = shown(r.file);
  if (r.bits == 0) {
    if (r.relation == NearRom::Relation::Same) return "roms: the same bytes as " + file;
    if (r.relation == NearRom::Relation::LowerHalf) return "roms: its lower half is " + file;
    return "roms: it is the lower half of " + file;
  }
  std::string what = r.relation == NearRom::Relation::Same        ? "differs from " + file
                     : r.relation == NearRom::Relation::LowerHalf ? "its lower half differs from " + file
                                                                  : "it differs from the lower half of " + file;
  what = "roms: " + what + " in " + groupedCount(r.bits) + (r.bits == 1 ? " bit" : " bits");
  const std::string first = hexText(r.firstAddress, 3) + " bit " + std::to_string(r.firstBit);
  if (r.bits == 1) return what + " (" + first + "): a weak cell, or a bit the read lost";
  return what + " at " + groupedCount(r.locations) + (r.locations == 1 ? " location" : " locations") + " (the first " +
         first + ")";
}

void tellNearest(std::vector<std::string>& lines, const NearestRoms& found, std::size_t size) {
  for (const NearRom& r : found.nearest) lines.push_back(nearLine(r));
  if (found.nearest.empty()) {
    lines.push_back("roms: no ROM file within a quarter of the bits (" + groupedCount(found.compared) +
                    " compared, of " + groupedCount(size) + " bytes and the halves' sizes)");
  }
}

bool oneValue(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= NOTED_DUMP_MIN &&
         std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes.front(); });
}

}  // namespace

bool DumpIdentity::knownGood() const {
  const bool sameBytes = nearest && !nearest->nearest.empty() && nearest->nearest.front().bits == 0 &&
                         nearest->nearest.front().relation == NearRom::Relation::Same;
  return !blank && (sameBytes || std::any_of(lists.begin(), lists.end(), [](const ListIdentity& l) {
                      return !l.read.failed() && l.whole.goodCount > 0;
                    }));
}

bool DumpIdentity::interrupted() const {
  return std::any_of(lists.begin(), lists.end(),
                     [](const ListIdentity& l) { return l.read.status == EXIT_INTERRUPTED; });
}

int DumpIdentity::status() const {
  int worst = EXIT_DONE;
  for (const ListIdentity& l : lists) worst = std::max(worst, l.read.status);
  if ((!lists.empty() || nearest) && !knownGood()) worst = std::max(worst, EXIT_DIFFERENT);
  return worst;
}

std::vector<DumpIdentity> identifyDumps(const std::vector<std::vector<std::uint8_t>>& dumps, const Lookups& where,
                                        const Chip* part) {
  const std::vector<RomListFile>& lists = where.lists;
  std::vector<DumpIdentity> identities(dumps.size());
  // Each dump is looked for whole, and by its repeating part where it repeats.
  std::vector<WantedDump> wanted;
  std::vector<std::size_t> repeatAt(dumps.size(), 0);
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    const std::vector<std::uint8_t>& bytes = dumps[d];
    DumpIdentity& identity = identities[d];
    identity.sums = checksumsOf(bytes);
    identity.notes = noteDump(bytes, part);
    identity.blank = oneValue(bytes);
    wanted.push_back({static_cast<std::uint32_t>(bytes.size()), identity.sums});
  }
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    if (const std::uint32_t unit = identities[d].notes.repeatUnit; unit != 0) {
      repeatAt[d] = wanted.size();
      wanted.push_back({unit, checksumsOf(dumps[d].data(), unit)});
    }
  }
  std::vector<ListScan> scans;
  bool interrupted = false;
  for (const RomListFile& file : lists) {
    scans.push_back(scanIndexedList(file.path, file.name, wanted, where.indexFolder));
    interrupted = scans.back().status == EXIT_INTERRUPTED;
    if (interrupted) break;
  }
  std::vector<bool> searched(dumps.size(), false);
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    DumpIdentity& identity = identities[d];
    identity.lines = identity.notes.lines;
    const auto size = static_cast<std::uint32_t>(dumps[d].size());
    for (std::size_t l = 0; l < scans.size(); ++l) {
      const ListScan& scan = scans[l];
      ListIdentity list;
      list.name = lists[l].name;
      list.indexNote = scan.indexNote;
      if (scan.failed()) {
        list.read = scan;
      } else {
        list.listName = scan.listName;
        list.listVersion = scan.listVersion;
        list.whole = scan.findings[d];
        if (repeatAt[d] != 0) list.repeat = scan.findings[repeatAt[d]];
      }
      if (d == 0) titleList(identity.lines, list);
      tellList(identity.lines, list, size, identity.notes.repeatUnit);
      identity.lists.push_back(std::move(list));
    }
    const bool matched = std::any_of(identity.lists.begin(), identity.lists.end(),
                                     [](const ListIdentity& l) { return l.whole.matchCount > 0; });
    if (identity.blank && matched)
      identity.lines.push_back("a blank chip matches any list's blank entries: these matches say nothing of the dump");
    searched[d] = !matched;
  }
  if (where.roms.empty() || interrupted) return identities;
  // The nearest ROM files of the dumps no list names, in one pass over them.
  std::vector<std::string> paths, names;
  for (const RomListFile& r : where.roms) {
    paths.push_back(r.path);
    names.push_back(r.name);
  }
  RomSearch search = nearestRoms(dumps, searched, paths, names);
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    if (d == 0) identities[d].lines.insert(identities[d].lines.end(), search.refusals.begin(), search.refusals.end());
    if (!searched[d]) continue;
    tellNearest(identities[d].lines, search.dumps[d], dumps[d].size());
    identities[d].nearest = std::move(search.dumps[d]);
  }
  return identities;
}

std::vector<DumpIdentity> identifyDumps(const std::vector<std::vector<std::uint8_t>>& dumps,
                                        const std::vector<RomListFile>& lists) {
  return identifyDumps(dumps, Lookups{lists, {}, {}});
}

DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Lookups& where) {
  return std::move(identifyDumps({bytes}, where).front());
}

DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const std::vector<RomListFile>& lists) {
  return identifyDump(bytes, Lookups{lists, {}, {}});
}

DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Checksums& sums, const Lookups& where,
                          const Chip* part) {
  DumpIdentity identity = std::move(identifyDumps({bytes}, where, part).front());
  identity.sums = sums;
  return identity;
}

}  // namespace prog48
