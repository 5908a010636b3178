// The matcher: a rom entry is parsed only when its size is a wanted dump's;
// its hashes find the candidate dumps through the size's indexes; what
// concerns a dump waits for the set's end, where the set's description,
// parent and processors are known.
#include "dump/rom_matcher.h"

#include <algorithm>
#include <new>
#include <optional>

#include "system/hex_text.h"

namespace prog48 {
namespace {

// Text a list gives that is shown, never parsed: a longer one is cut here.
constexpr std::size_t TEXT_LIMIT = 256;

// "1024", "0x400" or "0X400"; none for anything else or anything above 32 bits.
std::optional<std::uint32_t> sizeValue(std::string_view text) {
  int base = 10;
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = base == 16 ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * unsigned(base) + unsigned(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Exactly 2 × bytes hexadecimal digits of either case, as bytes; none for anything else.
std::optional<std::string> hashBytes(std::string_view text, std::size_t bytes) {
  if (text.size() != 2 * bytes) return std::nullopt;
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = hexDigitValue(text[2 * i]);
    const int low = hexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<char>(high << 4 | low);
  }
  return out;
}

template <std::size_t N>
std::string asKey(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

// Shortens text to at most limit bytes without cutting a UTF-8 character in two.
std::string cut(std::string_view text) {
  std::size_t end = std::min(text.size(), TEXT_LIMIT);
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(text.substr(0, end));
}

void joinName(std::string& names, const char* name) {
  if (!names.empty()) names += " and ";
  names += name;
}

}  // namespace

const std::vector<std::string_view>& familyProcessors() {
  // Mitsubishi's M58715 is named without its maker in MAME 0.251's list.
  static const std::vector<std::string_view> names = {
      "Intel 8035",  "Intel 8039",   "Intel 8040", "Intel 8041A", "Intel 8041AH",
      "Intel 8042",  "Intel 8042AH", "Intel 8048", "Intel 8049",  "Intel 8050",
      "Intel 8741A", "Intel 8742",   "Intel 8748", "Intel 8749",  "M58715",
  };
  return names;
}

RomMatcher::RomMatcher(std::vector<WantedDump> wanted) : wanted_(std::move(wanted)), findings_(wanted_.size()) {
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    const WantedDump& w = wanted_[i];
    Bucket& b = bySize_[w.size];
    b.dumps.push_back(i);
    b.byCrc.emplace(w.sums.crc32, i);
    b.byMd5.emplace(asKey(w.sums.md5), i);
    b.bySha1.emplace(asKey(w.sums.sha1), i);
  }
}

void RomMatcher::header(std::string_view name, std::string_view version) {
  if (!listName_.empty() || (name.empty() && version.empty())) return;
  listName_ = cut(name);
  listVersion_ = cut(version);
}

bool RomMatcher::wantsSize(std::string_view size) {
  const std::optional<std::uint32_t> bytes = sizeValue(size);
  if (!bytes) return false;
  const auto found = bySize_.find(*bytes);
  sized_ = found == bySize_.end() ? nullptr : &found->second;
  return sized_ != nullptr;
}

void RomMatcher::beginSet() {
  commit();
  ++order_;
  set_.clear();
  description_.clear();
  parent_.clear();
  device_ = false;
  cpus_.clear();
}

void RomMatcher::setName(std::string_view name) { set_ = cut(name); }
void RomMatcher::setParent(std::string_view cloneOf) { parent_ = cut(cloneOf); }
void RomMatcher::setDevice() { device_ = true; }
void RomMatcher::description(std::string_view text) { description_ = cut(text); }

void RomMatcher::cpu(std::string_view tag, std::string_view name) {
  const auto& family = familyProcessors();
  if (std::find(family.begin(), family.end(), name) == family.end()) return;
  if (tag.starts_with(':')) tag.remove_prefix(1);
  cpus_.emplace_back(std::string(tag), std::string(name));
}

void RomMatcher::rom(const ListRom& r) {
  if (sized_ == nullptr) return;
  Bucket& bucket = *sized_;
  sized_ = nullptr;
  // A nodump entry says no dump of it is known, and a piece without a name or
  // a hash (a loadflag's continuation, a fill) is no entry: neither holds
  // anything to compare.
  if (r.status == "nodump" || r.name.empty() || (r.crc.empty() && r.md5.empty() && r.sha1.empty())) return;
  ++bucket.sameSize;
  const std::optional<std::string> crc = r.crc.empty() ? std::nullopt : hashBytes(r.crc, 4);
  const std::optional<std::string> md5 = r.md5.empty() ? std::nullopt : hashBytes(r.md5, 16);
  const std::optional<std::string> sha1 = r.sha1.empty() ? std::nullopt : hashBytes(r.sha1, 20);
  // An entry with a hash that cannot be read names no dump that can be confirmed.
  if ((!r.crc.empty() && !crc) || (!r.md5.empty() && !md5) || (!r.sha1.empty() && !sha1)) return;

  std::vector<std::size_t> candidates;
  if (crc) {
    const auto c = reinterpret_cast<const std::uint8_t*>(crc->data());
    const std::uint32_t value = std::uint32_t(c[0]) << 24 | std::uint32_t(c[1]) << 16 | std::uint32_t(c[2]) << 8 | c[3];
    for (auto [at, end] = bucket.byCrc.equal_range(value); at != end; ++at) candidates.push_back(at->second);
  }
  if (md5) {
    for (auto [at, end] = bucket.byMd5.equal_range(*md5); at != end; ++at) candidates.push_back(at->second);
  }
  if (sha1) {
    for (auto [at, end] = bucket.bySha1.equal_range(*sha1); at != end; ++at) candidates.push_back(at->second);
  }
  if (candidates.empty()) return;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  for (const std::size_t i : candidates) {
    const Checksums& sums = wanted_[i].sums;
    RomMatch m;
    m.crcGiven = crc.has_value();
    m.md5Given = md5.has_value();
    m.sha1Given = sha1.has_value();
    std::string agreed, differed;
    if (crc) {
      const std::uint8_t mine[4] = {std::uint8_t(sums.crc32 >> 24), std::uint8_t(sums.crc32 >> 16),
                                    std::uint8_t(sums.crc32 >> 8), std::uint8_t(sums.crc32)};
      joinName(std::equal(mine, mine + 4, crc->begin(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })
                   ? agreed
                   : differed,
               "CRC32");
    }
    if (md5) joinName(*md5 == asKey(sums.md5) ? agreed : differed, "MD5");
    if (sha1) joinName(*sha1 == asKey(sums.sha1) ? agreed : differed, "SHA-1");
    m.rom = cut(r.name);
    m.region = cut(r.region);
    m.status = r.status.empty() ? "good" : cut(r.status);
    const bool collision = !differed.empty();
    if (collision) {
      m.agreed = agreed;
      m.differed = differed;
    }
    pending_.push_back({i, collision, std::move(m)});
  }
}

void RomMatcher::endSet() { commit(); }

void RomMatcher::commit() {
  for (Pending& p : pending_) {
    RomMatch& m = p.match;
    m.set = set_;
    m.description = description_;
    m.parent = parent_;
    m.device = device_;
    m.order = order_;
    for (const auto& [tag, name] : cpus_) {
      if (tag == m.region) m.processor = name;
    }
    ListFinding& f = findings_[p.dump];
    std::vector<RomMatch>& kept = p.collision ? f.collisions : f.matches;
    if (p.collision) {
      ++f.collisionCount;
    } else {
      ++f.matchCount;
      if (m.status != "baddump") ++f.goodCount;
    }
    if (kept.size() < ListFinding::KEPT) {
      kept.push_back(std::move(m));
    } else if (!m.processor.empty()) {
      // The family's programs are what a dumper looks for first: one takes the place of the last other entry.
      const auto other =
          std::find_if(kept.rbegin(), kept.rend(), [](const RomMatch& k) { return k.processor.empty(); });
      if (other != kept.rend()) *other = std::move(m);
    }
  }
  pending_.clear();
}

void RomMatcher::countEntries(std::uint32_t size, std::uint64_t count) {
  if (const auto found = bySize_.find(size); found != bySize_.end()) found->second.counted = count;
}

ListScan RomMatcher::result(const Failure& read) {
  commit();
  if (read.failed()) return failedWith<ListScan>(read.status, read.message);
  ListScan scan;
  for (auto& [size, bucket] : bySize_) {
    for (const std::size_t i : bucket.dumps) findings_[i].sameSize = bucket.counted.value_or(bucket.sameSize);
  }
  scan.findings = std::move(findings_);
  scan.listName = listName_;
  scan.listVersion = listVersion_;
  return scan;
}

ListScan scanRomList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted) {
  try {
    RomMatcher matcher(wanted);
    const ListRead read = readRomList(path, name, matcher);
    return matcher.result(read);
  } catch (const std::bad_alloc&) {
    // What the reader and the matcher keep, on a machine with no memory left: the list's refusal, not the run's end.
    return failedWith<ListScan>(EXIT_NO_IMAGE, "cannot read " + name + ": out of memory");
  }
}

}  // namespace prog48
