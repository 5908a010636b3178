// nearestRoms: each ROM file of a size some dump compares with is read once
// and compared 64 bits at a time, the XOR's bits counted with popcount; a
// comparison stops once it is farther than both the bound and the third best.
#include "dump/nearest_rom.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <map>

#include "dump/found_files.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

struct Difference {
  std::uint64_t bits = 0;
  std::uint64_t locations = 0;
  std::uint32_t firstAddress = 0;
  int firstBit = 0;
};

// The bits a and b differ in, over n bytes; past most bits the count stops (more than most).
Difference compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::uint64_t most) {
  Difference d;
  bool first = true;
  std::size_t i = 0;
  for (; i + 8 <= n && d.bits <= most; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const std::uint64_t diff = x ^ y;
    if (diff == 0) continue;
    d.bits += std::uint64_t(std::popcount(diff));
    for (std::size_t k = 0; k < 8; ++k) {
      const auto byte = static_cast<std::uint8_t>(diff >> (8 * k));  // little-endian: byte k is location i + k
      if (byte == 0) continue;
      ++d.locations;
      if (first) {
        first = false;
        d.firstAddress = static_cast<std::uint32_t>(i + k);
        d.firstBit = std::countr_zero(byte);
      }
    }
  }
  for (; i < n && d.bits <= most; ++i) {
    const auto byte = static_cast<std::uint8_t>(a[i] ^ b[i]);
    if (byte == 0) continue;
    d.bits += std::uint64_t(std::popcount(byte));
    ++d.locations;
    if (first) {
      first = false;
      d.firstAddress = static_cast<std::uint32_t>(i);
      d.firstBit = std::countr_zero(byte);
    }
  }
  return d;
}

bool nearer(const NearRom& a, const NearRom& b) { return a.bits != b.bits ? a.bits < b.bits : a.relation < b.relation; }

void consider(NearestRoms& found, NearRom candidate) {
  found.nearest.push_back(std::move(candidate));
  std::stable_sort(found.nearest.begin(), found.nearest.end(), nearer);
  if (found.nearest.size() > NearestRoms::KEPT) found.nearest.pop_back();
}

// The most bits a candidate of n bytes may differ in and still be named.
std::uint64_t bound(const NearestRoms& found, std::size_t n) {
  std::uint64_t most = std::uint64_t(n) * 8 / 4;
  if (found.nearest.size() == NearestRoms::KEPT) most = std::min(most, found.nearest.back().bits);
  return most;
}

std::uint64_t sizeOf(const FoundFile& f) {
  if (f.zip) return f.member.size;
  std::error_code error;
  const auto size = std::filesystem::file_size(f.path, error);
  return error ? 0 : size;
}

}  // namespace

RomSearch nearestRoms(const std::vector<std::vector<std::uint8_t>>& dumps, const std::vector<bool>& wanted,
                      const std::vector<std::string>& paths, const std::vector<std::string>& names) {
  RomSearch search;
  search.dumps.resize(dumps.size());
  // The dumps each size of ROM file is compared with.
  std::map<std::uint64_t, std::vector<std::size_t>> bySize;
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    const std::uint64_t n = dumps[d].size();
    if (!wanted[d] || n == 0) continue;
    bySize[n].push_back(d);
    if (n % 2 == 0) bySize[n / 2].push_back(d);
    bySize[n * 2].push_back(d);
  }
  if (bySize.empty()) return search;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    for (const FoundFile& file : foundFiles(paths[p], names[p])) {
      if (file.failed.failed()) {
        search.refusals.push_back(file.failed.message);
        continue;
      }
      const std::uint64_t size = sizeOf(file);
      const auto takers = bySize.find(size);
      if (takers == bySize.end()) continue;
      std::string bytes;
      if (const Failure read = readFound(file, bytes, size, "larger than it was"); read.failed()) {
        search.refusals.push_back(read.message);
        if (read.status == EXIT_INTERRUPTED) return search;
        continue;
      }
      const auto* rom = reinterpret_cast<const std::uint8_t*>(bytes.data());
      for (const std::size_t d : takers->second) {
        const std::vector<std::uint8_t>& dump = dumps[d];
        NearestRoms& found = search.dumps[d];
        NearRom candidate{file.name};
        std::size_t n = dump.size();
        if (bytes.size() == dump.size()) {
          candidate.relation = NearRom::Relation::Same;
        } else if (bytes.size() * 2 == dump.size()) {
          candidate.relation = NearRom::Relation::LowerHalf;
          n = bytes.size();
        } else if (bytes.size() == dump.size() * 2) {
          candidate.relation = NearRom::Relation::HalfOfRom;
        } else {
          continue;
        }
        ++found.compared;
        const std::uint64_t most = bound(found, n);
        const Difference diff = compare(dump.data(), rom, n, most);
        if (diff.bits > std::uint64_t(n) * 8 / 4 ||
            (found.nearest.size() == NearestRoms::KEPT &&
             !nearer({"", candidate.relation, diff.bits}, found.nearest.back())))
          continue;
        candidate.bits = diff.bits;
        candidate.locations = diff.locations;
        candidate.firstAddress = diff.firstAddress;
        candidate.firstBit = diff.firstBit;
        consider(found, std::move(candidate));
      }
    }
  }
  return search;
}

}  // namespace prog48
