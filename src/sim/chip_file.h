// ChipFile: the simulated chip's file is the chip. It is opened once, locked
// for the whole run (exclusively by a run that may program, shared by one that
// only reads), and every change is written into it as it happens, so any
// ending, SIGKILL included, leaves what a real chip would hold. Through a
// symbolic link, the target is the chip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "system/failure.h"

namespace prog48 {

class ChipFile {
 public:
  enum class Access { Read, ReadWrite };

  // The failure's status: EXIT_BAD_IMAGE, EXIT_NO_IMAGE, EXIT_IO_ERROR, EXIT_BUSY or EXIT_INTERRUPTED.
  struct Opening : Failure {
    std::unique_ptr<ChipFile> file;  // null for a missing file opened to read, or on failure
    std::string bytes;               // the chip's bytes, the whole file; empty for a missing file
  };
  // Empty when a file of that many bytes holds a part; otherwise the line
  // that refuses it, naming the file as name.
  using SizeCheck = std::function<std::string(const std::string& name, std::uintmax_t bytes)>;

  // ReadWrite creates a missing file of newSize bytes, erased (0666 less the
  // umask); Read leaves a missing file missing, for the caller to decide what
  // it is. Refused: a file that is not a regular file of a size sizeCheck
  // takes (EXIT_BAD_IMAGE), one that cannot be reached or read
  // (EXIT_NO_IMAGE), one a ReadWrite run may not write (EXIT_IO_ERROR), one
  // another run holds (EXIT_BUSY; with wait, said once and waited for until it
  // is free or an interrupt comes).
  static Opening open(const std::string& path, Access access, bool wait, std::size_t newSize,
                      const SizeCheck& sizeCheck);

  ~ChipFile();  // closes, which gives the lock back
  ChipFile(const ChipFile&) = delete;
  ChipFile& operator=(const ChipFile&) = delete;

  // The location's new value, written in place once the file is seen to hold
  // its bytes still: empty, or the line that says why it could not be.
  std::string store(std::size_t location, std::uint8_t value);
  // Empty while the file holds as many bytes as it was opened with; otherwise the line that says
  // another process cut or grew it under the run's lock (flock binds only
  // those that take it).
  std::string checkSize() const;

 private:
  ChipFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  std::size_t size_ = 0;
};

}  // namespace prog48
