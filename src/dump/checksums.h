// The checksums ROM lists identify a dump by: CRC32 (zlib), MD5 and SHA-1
// (nettle), and the 16-bit sum of the bytes that device programmers show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace prog48 {

// A dump's checksums as values, for comparing them with a list's entries.
struct Checksums {
  std::uint32_t crc32 = 0;
  std::array<std::uint8_t, 16> md5{};
  std::array<std::uint8_t, 20> sha1{};
  std::uint16_t sum16 = 0;
};

// Computed once a dump: the line, the report and the lists' lookup all take the values.
Checksums checksumsOf(const std::uint8_t* bytes, std::size_t count);
Checksums checksumsOf(const std::vector<std::uint8_t>& bytes);

// "crc32 1a2b3c4d sha1 <40 hex digits> sum16 0x1234", as ROM lists print them.
std::string checksumLine(const Checksums& sums);

}  // namespace prog48
