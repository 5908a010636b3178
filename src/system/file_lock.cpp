// file_lock: flock without blocking, tried again while waiting on the
// interrupt's wake-up; the holder from /proc/locks.
#include "system/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "system/interrupt_signals.h"

namespace prog48::file_lock {

namespace {

// How often a lock that another run holds is tried again while waiting.
constexpr int RETRY_MS = 100;

}  // namespace

int take(int fd, Kind kind, bool wait) {
  const int operation = (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (!wait) return EWOULDBLOCK;
    if (!interrupt_signals::pauseMs(RETRY_MS)) return EINTR;
  }
}

pid_t holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines carry "->".
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream words(line);
    std::string number, type, advisory, mode, file;
    long pid = 0;
    if (!(words >> number >> type >> advisory >> mode >> pid >> file)) continue;
    if (type == "FLOCK" && file == id && pid > 0) return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace prog48::file_lock
