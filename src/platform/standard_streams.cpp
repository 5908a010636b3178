// Standard streams: isatty, TIOCGWINSZ and a write loop on descriptor 2.
#include "platform/standard_streams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/whole_file.h"

namespace prog48::standard_streams {

bool errorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int errorColumns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void writeError(std::string_view text) { whole_file::writeFully(STDERR_FILENO, text); }

}  // namespace prog48::standard_streams
