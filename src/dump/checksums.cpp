// checksumLine: zlib's crc32 and nettle's SHA-1, never written by hand.
#include "dump/checksums.h"

#include <nettle/sha1.h>
#include <zlib.h>

#include <cstdio>
#include <tuple>

namespace prog48 {

Checksums checksumsOf(const std::uint8_t* bytes, std::size_t count) {
  Checksums sums;
  sums.crc32 = static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(count)));
  sha1_ctx sha;
  sha1_init(&sha);
  sha1_update(&sha, count, bytes);
  static_assert(SHA1_DIGEST_SIZE == std::tuple_size_v<decltype(sums.sha1)>);
  sha1_digest(&sha, sums.sha1.size(), sums.sha1.data());
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  sums.sum16 = static_cast<std::uint16_t>(sum & 0xFFFF);
  return sums;
}

std::string checksumLine(const std::vector<std::uint8_t>& bytes) {
  const Checksums sums = checksumsOf(bytes.data(), bytes.size());
  char text[128];
  int n = std::snprintf(text, sizeof text, "crc32 %08lx sha1 ", static_cast<unsigned long>(sums.crc32));
  for (const std::uint8_t d : sums.sha1) n += std::snprintf(text + n, sizeof text - std::size_t(n), "%02x", d);
  std::snprintf(text + n, sizeof text - std::size_t(n), " sum16 0x%04x", unsigned(sums.sum16));
  return text;
}

}  // namespace prog48
