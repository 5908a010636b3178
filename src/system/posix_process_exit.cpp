// PosixProcessExit: unbuffered report on standard output, then the exit status.
#include "system/posix_process_exit.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system/interrupt_signals.h"

namespace prog48 {

void PosixProcessExit::writeReport(std::string_view line) {
  while (!line.empty()) {
    // A pipe nobody reads must not hold the ending back once an interrupt comes.
    if (!interrupt_signals::waitReady(STDOUT_FILENO, POLLOUT)) return;
    const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to; the exit status still tells
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PosixProcessExit::end(int status) {
  // Image bytes and the report are written unbuffered, so nothing is left to flush.
  std::_Exit(status);
}

}  // namespace prog48
