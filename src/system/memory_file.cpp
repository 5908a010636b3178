// MemoryFile: memfd_create, opened again by others through /dev/fd.
#include "system/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace prog48 {

std::unique_ptr<MemoryFile> MemoryFile::create(std::string_view bytes) {
  const int fd = ::memfd_create("prog48-image", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<MemoryFile> file(new MemoryFile(fd));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return file;
}

MemoryFile::~MemoryFile() { ::close(fd_); }

std::string MemoryFile::path(int& error) const {
  // /dev/fd is missing on systems without udev's links (a bare initramfs); /proc then serves.
  error = ENOENT;
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string candidate = folder + std::to_string(fd_);
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) error = errno;
      continue;
    }
    ::close(fd);
    error = 0;
    return candidate;
  }
  return "";
}

std::string MemoryFile::contents() const {
  std::string bytes;
  std::string buffer(65536, '\0');  // on the heap: the program runs on a small stack too
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

}  // namespace prog48
