// Whole files: read to the end, no further than asked; write through a
// temporary file and rename; wait on pipes and FIFOs with the interrupt's wake-up.
#include "system/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/interrupt_signals.h"

namespace prog48::whole_file {

namespace {

// How often a FIFO without a reader is tried again (an open cannot be waited on).
constexpr int FIFO_RETRY_MS = 50;

// The folder part of name, with its slash ("" for a bare name).
std::string folderOf(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

bool isRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The file a symbolic link leads to, or name itself; empty with errno set for a dangling link.
std::string throughLinks(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char resolved[PATH_MAX];
  if (!::realpath(name.c_str(), resolved)) return "";
  return resolved;
}

int writeInPlace(const std::string& name, std::string_view bytes) {
  const int fd = openForWriting(name);
  if (fd < 0) return errno;
  const int error = writeInterruptibly(fd, bytes);
  // Linux releases the descriptor even when close fails; never retry it.
  if (::close(fd) != 0 && error == 0) return errno;
  return error;
}

}  // namespace

int writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int writeInterruptibly(int fd, std::string_view bytes) {
  if (isRegular(fd)) return writeFully(fd, bytes);
  while (!bytes.empty()) {
    if (!interrupt_signals::waitReady(fd, POLLOUT)) return EINTR;
    // After POLLOUT a pipe takes a page without blocking.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size() < 4096 ? bytes.size() : 4096);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int openForWriting(const std::string& name, mode_t mode) {
  for (;;) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      // Blocking from here on: waits for room go through writeInterruptibly's poll.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      if (isRegular(fd) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
      }
      return fd;
    }
    if (errno == EINTR && !interrupt_signals::raised()) continue;
    if (errno != ENXIO) return -1;  // ENXIO: a FIFO with no reader yet
    if (!interrupt_signals::pauseMs(FIFO_RETRY_MS)) {
      errno = EINTR;
      return -1;
    }
  }
}

int readAll(const std::string& name, std::string& bytes, std::size_t limit) {
  const bool standard = name == STANDARD_STREAM;
  const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  const bool mayWait = !isRegular(fd);
  bytes.clear();
  int error = 0;
  std::string buffer(65536, '\0');  // on the heap: the program runs on a small stack too
  for (;;) {
    if (mayWait && !interrupt_signals::waitReady(fd, POLLIN)) {
      error = EINTR;
      break;
    }
    const std::size_t room = limit - bytes.size() < buffer.size() ? limit - bytes.size() + 1 : buffer.size();
    const ssize_t n = ::read(fd, buffer.data(), room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (interrupt_signals::raised()) {
        error = EINTR;
        break;
      }
      continue;
    }
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      error = EFBIG;
      break;
    }
  }
  if (!standard && ::close(fd) != 0 && error == 0) error = errno;
  return error;
}

std::string whyNotWritable(const std::string& name, Writing how) {
  if (name == STANDARD_STREAM) return "";
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0) {
    return "a symbolic link to a file that is not there (not written through)";
  }
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(name.c_str(), W_OK) != 0) return std::strerror(errno);
    if (how == Writing::InPlace || !S_ISREG(st.st_mode)) return "";
  }
  // A new file goes into the folder: the folder, not the file, is then what may refuse.
  const std::string folder = folderOf(throughLinks(name));
  const std::string shown = folder.empty() ? "." : folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + shown + ": " + std::strerror(errno) + (exists ? " (the new file is made beside it)" : "");
  }
  return "";
}

int writeAll(const std::string& name, std::string_view bytes) {
  if (name == STANDARD_STREAM) return writeInterruptibly(STDOUT_FILENO, bytes);
  const std::string target = throughLinks(name);
  if (target.empty()) return errno;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return writeInPlace(target, bytes);
  }
  std::string temporary = folderOf(target) + ".prog48-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = writeFully(fd, bytes);
  // A replaced file keeps its permission bits; a new one gets 0666 less the umask.
  if (error == 0) {
    mode_t mode = st.st_mode & 07777;
    if (st.st_mode == 0) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

namespace {

struct Identity {
  bool comparable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // for a name not there yet: its resolved folder and its last part
};

// A regular file, a FIFO or a pipe by its device and inode; nothing for the rest.
void identifyNode(const struct stat& st, Identity& id) {
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return;
  id.comparable = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
}

Identity identify(const NamedFile& file) {
  Identity id;
  const std::string& name = file.name;
  struct stat st {};
  if (name == STANDARD_STREAM) {
    if (::fstat(file.stream, &st) == 0) identifyNode(st, id);
    return id;
  }
  if (name.empty()) return id;
  if (::stat(name.c_str(), &st) == 0) {
    identifyNode(st, id);
    return id;
  }
  const std::string target = throughLinks(name);
  if (target.empty()) return id;
  const std::string folder = folderOf(target);
  char resolved[PATH_MAX];
  if (!::realpath(folder.empty() ? "." : folder.c_str(), resolved)) return id;
  id.comparable = true;
  id.path = std::string(resolved) + "/" + target.substr(folder.size());
  return id;
}

}  // namespace

bool sameFile(const NamedFile& a, const NamedFile& b) {
  if (a.name == STANDARD_STREAM && b.name == STANDARD_STREAM && a.stream == b.stream) return true;
  const Identity x = identify(a), y = identify(b);
  if (!x.comparable || !y.comparable) return false;
  if (x.path.empty() != y.path.empty()) return false;
  return x.path.empty() ? x.device == y.device && x.inode == y.inode : x.path == y.path;
}

}  // namespace prog48::whole_file
