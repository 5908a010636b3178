// checksumLine: zlib's crc32 and nettle's SHA-1, never written by hand.
#include "cli/checksums.h"

#include <nettle/sha1.h>
#include <zlib.h>

#include <cstdio>

namespace prog48 {

std::string checksumLine(const std::vector<std::uint8_t>& bytes) {
  const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
  sha1_ctx sha;
  sha1_init(&sha);
  sha1_update(&sha, bytes.size(), bytes.data());
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&sha, sizeof digest, digest);
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  char text[128];
  int n = std::snprintf(text, sizeof text, "crc32 %08lx sha1 ", static_cast<unsigned long>(crc));
  for (const std::uint8_t d : digest) n += std::snprintf(text + n, sizeof text - std::size_t(n), "%02x", d);
  std::snprintf(text + n, sizeof text - std::size_t(n), " sum16 0x%04x", sum & 0xFFFF);
  return text;
}

}  // namespace prog48
