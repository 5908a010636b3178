// Whole files: read to the end; write through a temporary file and rename.
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace prog48::whole_file {

namespace {

// The folder part of name, with its slash ("" for a bare name).
std::string folderOf(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

int writeInPlace(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  const int error = writeFully(fd, bytes);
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

int readAll(const std::string& name, std::string& bytes) {
  const bool standard = name == STANDARD_STREAM;
  const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  bytes.clear();
  int error = 0;
  std::string buffer(65536, '\0');  // on the heap: the program runs on a small stack too
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!standard && ::close(fd) != 0 && error == 0) error = errno;
  return error;
}

bool exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

int writeAll(const std::string& name, std::string_view bytes) {
  if (name == STANDARD_STREAM) return writeFully(STDOUT_FILENO, bytes);
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return writeInPlace(name, bytes);
  }
  std::string temporary = folderOf(name) + ".prog48-XXXXXX";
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
  if (error == 0 && ::rename(temporary.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace prog48::whole_file
