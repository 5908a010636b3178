// Fuzz target: the ROM list reader fed any bytes, whole and cut in two at a
// place the input chooses. It never crashes and its memory stays bounded; it
// gives a refusal (a text shape not well-formed, with a line and column; other
// bytes by what they look like) or a list's
// findings, with counts that hold together. Whether a list is refused and
// what it holds do not depend on the cut; where expat says the fault lies may
// (a token cut in two is judged from its second piece).
#include <cstdint>
#include <string>

#include "dump/rom_list.h"
#include "dump/rom_matcher.h"
#include "fuzz_support.h"
#include "system/exit_status.h"

namespace {

using prog48::fuzz::require;

// The dumps looked for: the seeds' entries match them.
std::vector<prog48::WantedDump> wanted() {
  prog48::WantedDump four{4, {}};
  four.sums = prog48::checksumsOf(reinterpret_cast<const std::uint8_t*>("\x01\x02\x03\x04"), 4);
  prog48::WantedDump crcOnly{16, {}};
  crcOnly.sums.crc32 = 0x12345678;
  return {four, crcOnly};
}

void requireConsistent(const prog48::ListScan& scan) {
  if (scan.failed()) {
    require(scan.status == prog48::EXIT_BAD_IMAGE, "a refused list is refused as malformed");
    require(scan.message.starts_with("cannot read fuzz.xml"), "a refusal names the list");
    // A list of a text shape is refused where it goes wrong; other bytes are told by what they look like.
    const bool placed =
        scan.message.find(": line ") != std::string::npos && scan.message.find(", column ") != std::string::npos;
    require(placed || scan.message.find(" as a ROM list: ") != std::string::npos ||
                scan.message.find(" as a zip: ") != std::string::npos,
            "a refusal says why");
    return;
  }
  require(scan.findings.size() == 2, "one finding per wanted dump");
  for (const prog48::ListFinding& f : scan.findings) {
    require(f.matches.size() <= prog48::ListFinding::KEPT && f.collisions.size() <= prog48::ListFinding::KEPT,
            "only the first few entries are kept");
    require(f.matches.size() == std::min<std::uint64_t>(f.matchCount, prog48::ListFinding::KEPT),
            "matches kept up to the limit");
    require(f.collisions.size() == std::min<std::uint64_t>(f.collisionCount, prog48::ListFinding::KEPT),
            "collisions kept up to the limit");
    require(f.goodCount <= f.matchCount, "good matches are matches");
    require(f.matchCount + f.collisionCount <= f.sameSize, "every match is an entry of the dump's size");
    for (const prog48::RomMatch& m : f.matches) require(m.status != "nodump", "a nodump entry never matches");
  }
}

bool sameFindings(const prog48::ListScan& a, const prog48::ListScan& b) {
  if (a.failed() != b.failed()) return false;
  for (std::size_t i = 0; i < a.findings.size(); ++i) {
    const prog48::ListFinding& x = a.findings[i];
    const prog48::ListFinding& y = b.findings[i];
    if (x.matchCount != y.matchCount || x.collisionCount != y.collisionCount || x.sameSize != y.sameSize ||
        x.goodCount != y.goodCount)
      return false;
    for (std::size_t j = 0; j < x.matches.size(); ++j) {
      if (x.matches[j].set != y.matches[j].set || x.matches[j].description != y.matches[j].description ||
          x.matches[j].region != y.matches[j].region)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  prog48::RomMatcher first(wanted());
  prog48::RomListReader whole("fuzz.xml", first);
  whole.feed(text, size, true);
  const prog48::ListScan one = first.result(whole.finish());
  requireConsistent(one);

  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  prog48::RomMatcher second(wanted());
  prog48::RomListReader pieces("fuzz.xml", second);
  if (pieces.feed(text, cut, false)) pieces.feed(text + cut, size - cut, true);
  require(sameFindings(one, second.result(pieces.finish())), "the findings do not depend on where the bytes are cut");
  return 0;
}
