// identifyDump: the checksums, the notes, one scan of each list for the dump
// and its repeating part, and the lines that tell what each list holds.
#include "dump/dump_identity.h"

#include <algorithm>

#include "system/exit_status.h"

namespace prog48 {
namespace {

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

// "qix "Qix (Rev 2)": rom qix.mcu, region mcu, good"
std::string entryLine(const RomMatch& m, bool collision) {
  const std::string set = m.set.empty() ? "(no set)" : shown(m.set);
  const std::string description = shown(m.description);
  std::string line = "  " + set + (description.empty() ? "" : " \"" + description + "\"") + ": rom " +
                     (m.rom.empty() ? "(unnamed)" : shown(m.rom));
  if (!m.region.empty()) line += ", region " + shown(m.region);
  line += ", " + shown(m.status);
  if (collision) return line;
  if (m.status == "baddump") line += ": a known bad dump";
  if (!m.hasSha1) line += " (CRC32 only: the entry gives no SHA-1)";
  return line;
}

void listEntries(std::vector<std::string>& lines, const std::vector<RomMatch>& kept, std::uint64_t count,
                 bool collision) {
  for (const RomMatch& m : kept) lines.push_back(entryLine(m, collision));
  if (count > kept.size()) lines.push_back("  and " + groupedCount(count - kept.size()) + " more");
}

void tellList(std::vector<std::string>& lines, const ListIdentity& list, std::uint32_t size, std::uint32_t unit,
              std::uint32_t whole) {
  const std::string name = shown(list.name);
  if (list.scan.failed()) {
    lines.push_back(list.scan.message);
    return;
  }
  const ListFinding& f = *list.whole();
  if (f.matchCount > 0) {
    lines.push_back(name + ": the dump matches " + entries(f.matchCount));
    listEntries(lines, f.matches, f.matchCount, false);
  }
  if (f.collisionCount > 0) {
    lines.push_back(name + ": same CRC32, different SHA-1: not this dump (" + entries(f.collisionCount) + ")");
    listEntries(lines, f.collisions, f.collisionCount, true);
  }
  if (f.matchCount == 0) {
    lines.push_back(name + ": no match; the list holds " + entries(f.sameSize) + " of " + groupedCount(size) +
                    " bytes");
  }
  const ListFinding* part = list.repeatUnit();
  if (part != nullptr && part->matchCount > 0) {
    const std::string which =
        unit == whole / 2 ? "the lower half matches " : "the lower " + groupedCount(unit) + " locations match ";
    lines.push_back(name + ": " + which + entries(part->matchCount));
    listEntries(lines, part->matches, part->matchCount, false);
  }
}

}  // namespace

bool DumpIdentity::knownGood() const {
  return std::any_of(lists.begin(), lists.end(), [](const ListIdentity& l) {
    const ListFinding* f = l.whole();
    return f != nullptr && f->goodCount > 0;
  });
}

bool DumpIdentity::interrupted() const {
  return std::any_of(lists.begin(), lists.end(),
                     [](const ListIdentity& l) { return l.scan.status == EXIT_INTERRUPTED; });
}

int DumpIdentity::status() const {
  int worst = EXIT_DONE;
  for (const ListIdentity& l : lists) worst = std::max(worst, l.scan.status);
  if (!lists.empty() && !knownGood()) worst = std::max(worst, EXIT_DIFFERENT);
  return worst;
}

DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const std::vector<RomListFile>& lists) {
  return identifyDump(bytes, checksumsOf(bytes), lists);
}

DumpIdentity identifyDump(const std::vector<std::uint8_t>& bytes, const Checksums& sums,
                          const std::vector<RomListFile>& lists, const Chip* part) {
  DumpIdentity identity;
  identity.sums = sums;
  identity.notes = noteDump(bytes, part);
  identity.lines = identity.notes.lines;

  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::vector<WantedDump> wanted{{size, identity.sums}};
  const std::uint32_t unit = identity.notes.repeatUnit;
  if (unit != 0) wanted.push_back({unit, checksumsOf(bytes.data(), unit)});
  for (const RomListFile& file : lists) {
    identity.lists.push_back({file.name, scanRomList(file.path, file.name, wanted)});
    tellList(identity.lines, identity.lists.back(), size, unit, size);
    if (identity.lists.back().scan.status == EXIT_INTERRUPTED) break;
  }
  return identity;
}

}  // namespace prog48
