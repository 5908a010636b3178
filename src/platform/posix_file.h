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
// The stream's length, with its position left where it was.
Outcome length(int fd, std::int64_t& bytes);
// One byte each: result 1 when it moved, 0 when none did.
Outcome readOne(int fd, std::uint8_t& byte);
Outcome writeOne(int fd, std::uint8_t byte);
Outcome close(int fd);
// Whether the directory part of a name exists as a directory ("." for a bare name).
bool directoryOfExists(const std::string& name);

}  // namespace prog48::posix_file
