// Number entry: one signed 32-bit number typed by the operator, decimal or "$"
// hexadecimal with an optional sign. Blanks and empty lines before it are passed
// over; the character that ends it stays unread. An invalid entry stores
// ERR_BAD_NUMBER in IoStatus and gives 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace prog48 {

class Console;

inline constexpr std::size_t MAX_TOKEN_CHARS = 32;

// The value of one entry (its characters, at most MAX_TOKEN_CHARS), or nothing
// when it is not a valid number.
std::optional<std::int32_t> convertNumber(std::string_view entry);

// Reads one entry from the console. While IoStatus holds a code: 0, nothing read.
std::int32_t readNumber(Console& console);

}  // namespace prog48
