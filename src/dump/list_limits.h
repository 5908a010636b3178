// The bounds every shape of ROM list is read within: the bytes of one token
// (an attribute, a name, a comment, a processing instruction, a run of text
// held whole, a clrmamepro word or string), the depth of nesting, the memory
// the reader's parser may hold (a zip read from a pipe is held whole within
// it), and containers within containers. Real lists stay far inside them (MAME's longest token is a few hundred
// bytes, its deepest element five levels down); a file past them is refused
// with its line before it can take the machine's memory or minutes.
#pragma once

#include <cstddef>
#include <string>

namespace prog48 {

inline constexpr std::size_t LIST_TOKEN_LIMIT = std::size_t(1) << 20;
inline constexpr int LIST_DEPTH_LIMIT = 256;
inline constexpr std::size_t LIST_MEMORY_LIMIT = std::size_t(64) << 20;
// Containers inside containers (a gzip in a zip, a zip in a zip).
inline constexpr int LIST_NESTING_LIMIT = 2;

// What follows "line N: " in a list's refusal.
inline std::string tokenTooLong() {
  return "one token (an attribute, a name, a comment, a processing instruction or text) holds more than " +
         std::to_string(LIST_TOKEN_LIMIT >> 20) + " MiB, more than any ROM list's";
}
inline std::string nestedTooDeep() {
  return "elements nested more than " + std::to_string(LIST_DEPTH_LIMIT) + " deep, deeper than any ROM list's";
}
inline std::string needsTooMuchMemory() {
  return "reading it takes more than " + std::to_string(LIST_MEMORY_LIMIT >> 20) + " MiB, more than any ROM list needs";
}

}  // namespace prog48
