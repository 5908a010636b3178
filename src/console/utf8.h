// UTF-8 as the console takes it: a valid multi-byte sequence is one
// character, one key and one screen column; any other byte stands alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prog48 {

// How many bytes a sequence starting with this byte has (2 to 4); 1 for ASCII
// and for a byte that cannot start one.
std::size_t utf8LengthFromLead(std::uint8_t lead);
// The length of the valid multi-byte sequence filling bytes[0..n), or 0 when
// they are not exactly one.
std::size_t utf8SequenceLength(const std::uint8_t* bytes, std::size_t n);
// Whether bytes[0..n) can still become a valid sequence.
bool utf8Prefix(const std::uint8_t* bytes, std::size_t n);

}  // namespace prog48
