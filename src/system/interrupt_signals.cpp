// Interrupt signals: a sig_atomic_t flag and a non-blocking self-pipe.
#include "system/interrupt_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace prog48::interrupt_signals {

namespace {

volatile std::sig_atomic_t gRaised = 0;
volatile std::sig_atomic_t gCaught = 0;
int gWakeRead = -1;
int gWakeWrite = -1;
bool gInstalled = false;

void wake() {
  if (gWakeWrite < 0) return;
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(gWakeWrite, &b, 1);  // a full pipe already wakes
}

void onSignal(int sig) {
  const int saved = errno;
  if (gCaught == 0) gCaught = sig;
  gRaised = 1;
  wake();
  errno = saved;
}

}  // namespace

void install() {
  if (gInstalled) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (const int sig : SIGNALS) sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write that fails, not the end
  gInstalled = true;
}

bool raised() { return gRaised != 0; }

int caught() { return gCaught; }

void raise() {
  gRaised = 1;
  wake();
}

void clear() {
  gRaised = 0;
  gCaught = 0;
  if (gWakeRead < 0) return;
  char buf[64];
  while (::read(gWakeRead, buf, sizeof buf) > 0) {
  }
}

int wakeFd() { return gWakeRead; }

namespace {

// The signals among SIGNALS whose default action dumps core.
bool dumpsCore(int sig) { return sig == SIGQUIT || sig == SIGTRAP || sig == SIGSYS || sig == SIGXCPU; }

}  // namespace

void endBy(int sig) {
  if (dumpsCore(sig)) std::_Exit(128 + sig);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // it may come blocked from the caller
  ::raise(sig);
  std::_Exit(128 + sig);  // not reached: the default action ends the process
}

void endByCaughtSignal() {
  const int sig = caught();
  if (sig == 0) std::_Exit(128 + SIGHUP);
  endBy(sig);
}

bool waitReady(int fd, short events) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {gWakeRead, POLLIN, 0}};
    const int r = ::poll(fds, gWakeRead >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) {
      if (raised()) return false;
      continue;
    }
    if (r < 0 || fds[0].revents != 0) return true;  // ready, or let the transfer report the trouble
    if (raised()) return false;
    clear();
  }
}

bool pauseMs(int ms) {
  if (raised()) return false;
  pollfd wake{gWakeRead, POLLIN, 0};
  if (::poll(&wake, gWakeRead >= 0 ? 1 : 0, ms) > 0) return false;  // no pipe: a plain sleep
  return !raised();
}

}  // namespace prog48::interrupt_signals
