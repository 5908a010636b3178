// Whole files at once, for the command line: an image read in full before any
// port access, an output written complete or not at all.
#pragma once

#include <string>
#include <string_view>

namespace prog48::whole_file {

// The name that stands for standard input or output.
inline constexpr std::string_view STANDARD_STREAM = "-";

// The whole content of the file (standard input for "-") into bytes; 0, or the
// errno of the failing request.
int readAll(const std::string& name, std::string& bytes);

// Writes all of bytes to the open descriptor fd; 0, or the errno that stopped it.
int writeFully(int fd, std::string_view bytes);

// Whether name exists (as anything); false also when it cannot be told.
bool exists(const std::string& name);

// Writes bytes as the whole content of name (standard output for "-"). A
// regular file or a new name is written to a temporary file beside it, flushed
// to disk and renamed into place, so a failure never leaves a partial file under
// the name and removes the temporary one; a device or a pipe is written in
// place. 0, or the errno of the failing request.
int writeAll(const std::string& name, std::string_view bytes);

}  // namespace prog48::whole_file
