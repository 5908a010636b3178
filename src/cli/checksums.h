// The checksums ROM lists identify a dump by: CRC32 (zlib), SHA-1 (nettle)
// and the 16-bit sum of the bytes that device programmers show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prog48 {

// "crc32 1a2b3c4d sha1 <40 hex digits> sum16 0x1234", as ROM lists print them.
std::string checksumLine(const std::vector<std::uint8_t>& bytes);

}  // namespace prog48
