// TtyTerminal: raw /dev/tty with a self-pipe so a signal wakes a blocked read.
#include "system/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "system/interrupt_signals.h"

namespace prog48 {

namespace {

// Signal-handler state: only sig_atomic_t flags, fds and a termios copy
// (written before the handlers can run, read by them).
volatile std::sig_atomic_t gResized = 1;
int gTtyFd = -1;
volatile std::sig_atomic_t gSavedValid = 0;
termios gSaved{};
termios gRaw{};
volatile std::sig_atomic_t gRawOn = 0;  // raw mode is ours to take again after a stop
// The saved settings and the handlers are the process's own: one terminal at a time.
bool gTerminalAlive = false;

#if defined(__SANITIZE_ADDRESS__)
#define PROG48_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROG48_SANITIZED 1
#endif
#endif

#ifndef PROG48_SANITIZED
// A crash still gives the terminal back before the default action runs.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onCrash(int sig) {
  if (gSavedValid && gTtyFd >= 0) tcsetattr(gTtyFd, TCSANOW, &gSaved);
  std::signal(sig, SIG_DFL);
  raise(sig);
}
#endif

void onResize(int) { gResized = 1; }

void install(int sig, void (*handler)(int));

// Stopped from outside (kill -TSTP): the terminal goes back as it was while
// the process is stopped; raw mode comes back when it continues.
void onStop(int) {
  const int saved = errno;
  if (gRawOn && gSavedValid) tcsetattr(gTtyFd, TCSANOW, &gSaved);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT (an orphaned process group is not stopped at all)
  install(SIGTSTP, onStop);
  if (gRawOn) tcsetattr(gTtyFd, TCSANOW, &gRaw);
  gResized = 1;
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  if (gRawOn) tcsetattr(gTtyFd, TCSANOW, &gRaw);
  gResized = 1;
  errno = saved;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns at once
  sigaction(sig, &sa, nullptr);
}

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::open() {
  if (gTerminalAlive) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios probe{};
  if (tcgetattr(fd, &probe) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyTerminal>(new TtyTerminal(fd));
}

std::unique_ptr<TtyTerminal> TtyTerminal::adopt(int fd) {
  termios probe{};
  if (gTerminalAlive || fd < 0 || tcgetattr(fd, &probe) != 0) return nullptr;
  return std::unique_ptr<TtyTerminal>(new TtyTerminal(fd));
}

TtyTerminal::TtyTerminal(int fd) : fd_(fd) {
  gTerminalAlive = true;
  // /dev/tty's own device number is not the terminal's: ask each for the device behind it.
  unsigned out = 0, tty = 0;
  showsStandardOutput_ = ::ioctl(STDOUT_FILENO, TIOCGDEV, &out) == 0 && ::ioctl(fd_, TIOCGDEV, &tty) == 0 && out == tty;
}

TtyTerminal::~TtyTerminal() {
  restore();
  ::close(fd_);
  gTtyFd = -1;
  gSavedValid = 0;
  gTerminalAlive = false;
}

void TtyTerminal::start() {
  if (started_) return;
  if (tcgetattr(fd_, &gSaved) == 0) {
    gSavedValid = 1;
    gTtyFd = fd_;
    termios raw = gSaved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C stays a signal: the interrupt key. NOFLSH keeps the kernel from
    // dropping output already written when it is pressed; keys are discarded
    // by the console itself when it acts on the interrupt.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VINTR] = 3;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gRaw = raw;
    tcsetattr(fd_, TCSANOW, &raw);  // TCSANOW keeps keys typed ahead
    gRawOn = 1;
  }
  interrupt_signals::install();
  install(SIGWINCH, onResize);
  install(SIGTSTP, onStop);
  install(SIGCONT, onContinue);
#ifndef PROG48_SANITIZED
  for (int sig : CRASH_SIGNALS) install(sig, onCrash);
#endif
  started_ = true;
}

int TtyTerminal::readByte() {
  for (;;) {
    if (interrupt_signals::raised()) return -1;
    if (!typedAhead_.empty()) {
      const int b = typedAhead_.front();
      typedAhead_.pop_front();
      return b;
    }
    const int wake = interrupt_signals::wakeFd();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    const int nfds = wake >= 0 ? 2 : 1;
    const int r = ::poll(fds, nfds, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      hangUp();
      return -1;
    }
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
      if (!interrupt_signals::raised()) interrupt_signals::clear();  // a stale wake-up: never spin on it
      continue;
    }
    if (fds[0].revents & POLLNVAL) {  // the descriptor is gone: never spin on it
      hangUp();
      return -1;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char b = 0;
      const ssize_t n = ::read(fd_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      hangUp();
      return -1;
    }
  }
}

bool TtyTerminal::byteWaiting(int timeoutMs) {
  if (hungUp_) return true;  // the next read reports the hang-up; never spin on it
  if (!typedAhead_.empty()) return true;
  pollfd fd{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&fd, 1, timeoutMs);
  } while (r < 0 && errno == EINTR && !interrupt_signals::raised());
  return r > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

void TtyTerminal::write(std::string_view bytes) {
  while (!bytes.empty() && !hungUp_) {
    // A terminal that does not drain its output must not hold off the
    // interrupt: the program is ending, and what cannot be drawn is dropped.
    if (!interrupt_signals::waitReady(fd_, POLLOUT)) return;
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      hangUp();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  gatherTypedAhead();
}

void TtyTerminal::gatherTypedAhead() {
  // Keys typed during an operation move into the program's own buffer, so the
  // terminal's queue never fills and Ctrl-C is always seen by the line discipline.
  while (!hungUp_ && typedAhead_.size() < MAX_TYPED_AHEAD) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return;
    unsigned char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return;  // a hang-up is told by the next read
    typedAhead_.insert(typedAhead_.end(), buffer, buffer + n);
  }
}

int TtyTerminal::columns() {
  if (gResized) {
    gResized = 0;
    winsize ws{};
    columns_ = (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) ? ws.ws_col : 80;
  }
  return columns_;
}

bool TtyTerminal::interruptPending() { return interrupt_signals::raised(); }

void TtyTerminal::clearInterrupt() { interrupt_signals::clear(); }

void TtyTerminal::discardInput() {
  tcflush(fd_, TCIFLUSH);
  typedAhead_.clear();
}

void TtyTerminal::restore() {
  if (!started_) return;
  gRawOn = 0;
  if (gSavedValid) tcsetattr(fd_, TCSANOW, &gSaved);
  // The interrupt handlers stay: they only raise a flag, and a signal arriving
  // while the program ends must not replace its exit status or cut its report.
  started_ = false;
}

void TtyTerminal::hangUp() {
  hungUp_ = true;
  interrupt_signals::raise();
}

}  // namespace prog48
