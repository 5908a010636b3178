// ChipFile: the simulated chip's file is the chip. It is opened once, locked
// for the whole run (exclusively by a run that may program, shared by one that
// only reads), and every change is written into it as it happens, so any
// ending, SIGKILL included, leaves what a real chip would hold. Through a
// symbolic link, the target is the chip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "adapter/chips.h"
#include "system/failure.h"

namespace prog48 {

class ChipFile {
 public:
  static constexpr std::size_t SIZE = SIMULATED_CHIP.locations;
  enum class Access { Read, ReadWrite };

  // The failure's status: EXIT_BAD_IMAGE, EXIT_NO_IMAGE, EXIT_IO_ERROR, EXIT_BUSY or EXIT_INTERRUPTED.
  struct Opening : Failure {
    std::unique_ptr<ChipFile> file;  // null for a missing file opened to read (an erased chip), or on failure
    std::string bytes;               // the chip's SIZE bytes; empty for an erased chip
  };

  // ReadWrite creates a missing file erased (0666 less the umask); Read says
  // once that a missing file is an erased chip. Refused: a file that is not a
  // regular file of SIZE bytes (EXIT_BAD_IMAGE), one that cannot be reached or
  // read (EXIT_NO_IMAGE), one a ReadWrite run may not write (EXIT_IO_ERROR),
  // one another run holds (EXIT_BUSY; with wait, said once and waited for
  // until it is free or an interrupt comes).
  static Opening open(const std::string& path, Access access, bool wait);

  ~ChipFile();  // closes, which gives the lock back
  ChipFile(const ChipFile&) = delete;
  ChipFile& operator=(const ChipFile&) = delete;

  // The location's new value, written in place once the file is seen to hold
  // SIZE bytes still: empty, or the line that says why it could not be.
  std::string store(std::size_t location, std::uint8_t value);
  // Empty while the file holds SIZE bytes; otherwise the line that says
  // another process cut or grew it under the run's lock (flock binds only
  // those that take it).
  std::string checkSize() const;

 private:
  ChipFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace prog48
