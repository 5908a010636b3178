// checksumLine: zlib's crc32 and nettle's MD5 and SHA-1, never written by hand.
#include "dump/checksums.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <tuple>

#include "system/hex_text.h"

namespace prog48 {

Checksums checksumsOf(const std::uint8_t* bytes, std::size_t count) {
  Checksums sums;
  sums.crc32 = static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(count)));
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, count, bytes);
  static_assert(MD5_DIGEST_SIZE == std::tuple_size_v<decltype(sums.md5)>);
  md5_digest(&md5, sums.md5.size(), sums.md5.data());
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

Checksums checksumsOf(const std::vector<std::uint8_t>& bytes) { return checksumsOf(bytes.data(), bytes.size()); }

std::string checksumLine(const Checksums& sums) {
  return "crc32 " + hexDigits(sums.crc32, 8) + " sha1 " + hexBytes(sums.sha1.data(), sums.sha1.size()) + " sum16 " +
         hexText(sums.sum16, 4);
}

}  // namespace prog48
