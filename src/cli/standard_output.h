// Text for standard output (help, the version, ports' listing), written whole.
#pragma once

#include <string>

namespace prog48 {

// status, once text is written; a reader that left ends the program by
// SIGPIPE; any other failure is told and ends with EXIT_CANNOT_WRITE.
int writeStandardOutput(const std::string& text, int status);

}  // namespace prog48
