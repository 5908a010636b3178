// Standard streams: isatty, TIOCGWINSZ and a write loop on descriptor 2.
#include "platform/standard_streams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace prog48::standard_streams {

bool errorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int errorColumns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void writeError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace prog48::standard_streams
