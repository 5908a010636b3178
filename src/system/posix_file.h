// PosixFile: the file requests the image file makes, each one system call,
// reporting the system's error number unchanged. No buffering anywhere.
#pragma once

#include <cstdint>
#include <string>

namespace prog48::posix_file {

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;

struct Outcome {
  int result;  // the descriptor or byte count; -1 on failure
  int error;   // errno on failure, 0 otherwise
};

// Creates the file, or empties an existing one; opened for reading and writing.
Outcome createTruncate(const std::string& name);
// Opens an existing file for reading and writing; never creates.
Outcome openReadWrite(const std::string& name);
// The stream's length, with its position left where it was; fromPosition:
// only what is left from the position (a standard input already read from).
Outcome length(int fd, std::int64_t& bytes, bool fromPosition = false);
// Whether a transfer on fd can wait indefinitely (a pipe, a terminal, a socket).
bool mayBlock(int fd);
// One byte each: result 1 when it moved, 0 when none did. On a descriptor that
// may block, the wait ends with EINTR when the interrupt flag is raised.
Outcome readOne(int fd, std::uint8_t& byte, bool mayBlock = false);
Outcome writeOne(int fd, std::uint8_t byte, bool mayBlock = false);
Outcome close(int fd);
// Whether the directory part of a name exists as a directory ("." for a bare name).
bool directoryOfExists(const std::string& name);

}  // namespace prog48::posix_file
