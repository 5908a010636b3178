// Standard streams: the closed ones filled with /dev/null, isatty, TIOCGWINSZ,
// a write loop on descriptor 2 and SIGPIPE raised for a reader that left.
#include "system/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "system/interrupt_signals.h"
#include "system/whole_file.h"

namespace prog48::standard_streams {

namespace {

bool gClosed[3] = {false, false, false};
bool gOutputBroken = false;

}  // namespace

void reopenClosed() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    gClosed[fd] = true;
    // The lowest free number is fd itself, since every lower one is open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool inputWasClosed() { return gClosed[0]; }
bool outputWasClosed() { return gClosed[1]; }

bool errorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int errorColumns() {
  winsize ws{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void writeError(std::string_view text) { whole_file::writeFully(STDERR_FILENO, text); }

void noteOutputBroken() { gOutputBroken = true; }
bool outputBroken() { return gOutputBroken; }

// The signal is ignored for the run: a failed write is an answer there.
void endByBrokenPipe() { interrupt_signals::endBy(SIGPIPE); }

}  // namespace prog48::standard_streams
