// MemoryFile: a file that lives only in memory, reachable by a path
// (/dev/fd/N or /proc/self/fd/N), for libraries that read and write files by name: nothing they
// do reaches a disk, so no disk failure can end the process inside them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace prog48 {

class MemoryFile {
 public:
  // A memory file holding bytes; nullptr with errno set when none can be made.
  static std::unique_ptr<MemoryFile> create(std::string_view bytes = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A path that opens this file (under /dev/fd or /proc/self/fd); empty when
  // none opens, with error ENOENT when neither folder is there, or the errno of
  // the failed open (EMFILE when the process has no descriptor left).
  std::string path(int& error) const;
  // What the file holds now.
  std::string contents() const;

 private:
  explicit MemoryFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace prog48
