// ChipFile: open without blocking (a FIFO never waits), check, lock, read
// whole; then one pwrite for each change.
#include "sim/chip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/file_lock.h"
#include "system/hex_text.h"
#include "system/report.h"

namespace prog48 {

namespace {

ChipFile::Opening refused(int status, std::string message) {
  return failedWith<ChipFile::Opening>(status, std::move(message));
}

// The open file's size bytes; false with the errno.
bool readWhole(int fd, std::size_t size, std::string& bytes, int& error) {
  bytes.assign(size, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ChipFile::Opening ChipFile::open(const std::string& path, Access access, bool wait, std::size_t newSize,
                                 const SizeCheck& sizeCheck) {
  const std::string name = "chip file " + path;
  const bool writes = access == Access::ReadWrite;
  int fd = ::open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Only "does not exist" means no chip file yet.
    if (!writes) return {};
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    // Another run made it a moment ago: open that one.
    if (!created && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(EXIT_IO_ERROR, "cannot create " + name + ": " + std::strerror(errno));
    // Sized before it is locked: a run that opens it meanwhile finds an erased chip.
    if (::ftruncate(fd, static_cast<off_t>(newSize)) != 0) {
      const int error = errno;
      ::close(fd);
      if (created) ::unlink(path.c_str());  // only a file of this run's own making
      return refused(EXIT_IO_ERROR, "cannot make " + name + ": " + std::strerror(error));
    }
  }
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // Readable but not writable: the chip could not take what a write programs.
    if (writes && (error == EACCES || error == EPERM || error == EROFS) && ::stat(path.c_str(), &st) == 0 &&
        ::access(path.c_str(), R_OK) == 0) {
      return refused(EXIT_IO_ERROR, "cannot write " + name + ": " + std::strerror(error));
    }
    return refused(EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(error));
  }
  Opening o;
  o.file.reset(new ChipFile(fd, path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refused(EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refused(EXIT_BAD_IMAGE, name + " is not a regular file");
  const file_lock::Kind kind = writes ? file_lock::Kind::Exclusive : file_lock::Kind::Shared;
  int locked = file_lock::take(fd, kind, false);
  if (locked == EWOULDBLOCK) {
    const pid_t pid = file_lock::holder(fd);
    if (!wait) {
      return refused(EXIT_BUSY, name + " is in use by another run" +
                                    (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                                    "; --wait waits for it");
    }
    // Said once, before the wait: a run that waits in silence looks hung.
    report::warning(path + " is held by " + (pid > 0 ? "process " + std::to_string(pid) : std::string("another run")) +
                    "; waiting");
    locked = file_lock::take(fd, kind, true);
  }
  if (locked == EINTR) return refused(EXIT_INTERRUPTED, "interrupted while waiting for " + name);
  if (locked != 0) return refused(EXIT_NO_IMAGE, "cannot lock " + name + ": " + std::strerror(locked));
  // Read after the lock: the run that held it may have changed the file.
  if (::fstat(fd, &st) != 0) return refused(EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(errno));
  if (std::string wrong = sizeCheck(name, static_cast<std::uintmax_t>(st.st_size)); !wrong.empty()) {
    return refused(EXIT_BAD_IMAGE, std::move(wrong));
  }
  o.file->size_ = static_cast<std::size_t>(st.st_size);
  int error = 0;
  if (!readWhole(fd, o.file->size_, o.bytes, error))
    return refused(EXIT_NO_IMAGE, "cannot read " + name + ": " + std::strerror(error));
  return o;
}

ChipFile::~ChipFile() { ::close(fd_); }

std::string ChipFile::store(std::size_t location, std::uint8_t value) {
  if (std::string wrong = checkSize(); !wrong.empty()) return wrong;
  for (;;) {
    const ssize_t n = ::pwrite(fd_, &value, 1, static_cast<off_t>(location));
    if (n == 1) return "";
    if (n < 0 && errno == EINTR) continue;
    return "cannot write the change at " + hexText(static_cast<std::uint32_t>(location), 3) + " into chip file " +
           path_ + ": " + std::strerror(n < 0 ? errno : EIO);
  }
}

std::string ChipFile::checkSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return "cannot check chip file " + path_ + ": " + std::strerror(errno);
  if (st.st_size == static_cast<off_t>(size_)) return "";
  return "chip file " + path_ + " holds " + countText(std::uint64_t(st.st_size), "byte") + ", not " +
         std::to_string(size_) + ": another process changed it during the run";
}

}  // namespace prog48
