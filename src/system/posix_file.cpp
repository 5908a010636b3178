// PosixFile: open, lseek, read, write and close, retried only on EINTR.
#include "system/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/interrupt_signals.h"

namespace prog48::posix_file {

namespace {

// Reads errno, so it must run straight after the system call it reports, before another call can
// overwrite the value.
Outcome fromResult(long result) { return result < 0 ? Outcome{-1, errno} : Outcome{static_cast<int>(result), 0}; }

}  // namespace

Outcome createTruncate(const std::string& name) {
  // 0666 less the umask: the operator's usual rights for a new file.
  long fd;
  do fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fromResult(fd);
}

Outcome openReadWrite(const std::string& name) {
  long fd;
  do fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fromResult(fd);
}

// Measures by seeking to the end and back. With the position at 100 in an 8192-byte file, bytes
// becomes 8192, or 8092 with fromPosition. A pipe cannot seek, so the first lseek fails and bytes
// stays untouched.
Outcome length(int fd, std::int64_t& bytes, bool fromPosition) {
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return {-1, errno};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return {-1, errno};
  if (::lseek(fd, here, SEEK_SET) < 0) return {-1, errno};
  bytes = fromPosition ? end - here : end;
  return {0, 0};
}

// A failed fstat also gives false, so the transfer goes ahead without a wait and reports the error
// itself.
bool mayBlock(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

Outcome readOne(int fd, std::uint8_t& byte, bool mayBlock) {
  for (;;) {
    // Only this wait looks at the interrupt flag. An EINTR from the read itself loops back here;
    // without mayBlock it is simply retried, flag or no flag.
    if (mayBlock && !interrupt_signals::waitReady(fd, POLLIN)) return {-1, EINTR};
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return fromResult(n);
  }
}

Outcome writeOne(int fd, std::uint8_t byte, bool mayBlock) {
  for (;;) {
    if (mayBlock && !interrupt_signals::waitReady(fd, POLLOUT)) return {-1, EINTR};
    const ssize_t n = ::write(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return fromResult(n);
  }
}

Outcome close(int fd) {
  // Linux releases the descriptor even when close fails; never retry it.
  return fromResult(::close(fd));
}

bool directoryOfExists(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;
  // "/a.bin" has its slash at 0 and would leave an empty name, so the root is checked;
  // "roms/a.bin" gives "roms".
  const std::string dir = slash == 0 ? "/" : name.substr(0, slash);
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace prog48::posix_file
