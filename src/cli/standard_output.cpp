// writeStandardOutput: one interruptible write, and what its failures mean.
#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/exit_status.h"
#include "system/report.h"
#include "system/standard_streams.h"
#include "system/whole_file.h"

namespace prog48 {

// The caller's status comes back only when the write reports no error; a failure's own status
// takes its place.
int writeStandardOutput(const std::string& text, int status) {
  if (standard_streams::outputWasClosed()) {
    report::error("cannot write standard output: standard output is closed");
    return EXIT_CANNOT_WRITE;
  }
  const int error = whole_file::writeInterruptibly(STDOUT_FILENO, text);
  // Tested first, since a reader that left ends the program here and is not told as an error.
  if (error == EPIPE) standard_streams::endByBrokenPipe();
  // Kept apart from the general failure below, so an interruption gets its own message and status.
  if (error == EINTR) {
    report::error("interrupted while writing standard output");
    return EXIT_INTERRUPTED;
  }
  if (error != 0) {
    report::error("cannot write standard output: " + std::string(std::strerror(error)));
    return EXIT_CANNOT_WRITE;
  }
  return status;
}

}  // namespace prog48
