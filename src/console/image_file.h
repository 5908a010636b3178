// ImageFile: an image file, raw bytes, one per chip location from the starting
// address up; no header. Every failure is reported only by storing its code in
// IoStatus; the operations never test or clear IoStatus themselves. Each byte
// is one system request, so every byte written before a failure has reached
// the file (the kernel's, not synced to the disk).
// An empty name binds standard input (openFile) or standard output (createFile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/io_status.h"

namespace prog48 {

// The longest name bound; the file-name entry never passes more.
inline constexpr std::size_t MAX_FILE_NAME_CHARS = 255;

// What a request to the system was for: the codes of a missing path or a
// refused access are the opening's alone, so a transfer never reports one.
enum class FileRequest { Open, Create, Transfer };

class ImageFile {
 public:
  enum class State { Unbound, Closed, Open };

  explicit ImageFile(IoStatus& status) : status_(status) {}
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Binds the name whole (up to MAX_FILE_NAME_CHARS), unchanged; no request to the system.
  void assignName(std::string_view name);
  // Creates the file or empties an existing one, open for reading and writing at 0.
  void createFile();
  // Opens the existing file for reading and writing at 0; never creates it.
  void openFile();
  // The length in bytes; the position is unchanged. 0 with a code when it cannot be told.
  std::int32_t fileSize();
  // One byte at the position into destination; at the end of the file code 100
  // and destination unchanged.
  void readFileByte(std::uint8_t& destination);
  // One byte at the position; code 101 when the system stores none.
  void writeFileByte(std::uint8_t value);
  // Gives up the stream (a standard stream stays open); closed even after a failed close.
  void closeFile();

  State state() const { return state_; }
  const std::string& name() const { return name_; }
  // The system's error number for the last request that failed, 0 when none
  // did: the reason a dialogue can name beside the code.
  int systemError() const { return systemError_; }

 private:
  void openAs(FileRequest request);
  void fail(FileRequest request, int error);

  IoStatus& status_;
  std::string name_;
  State state_ = State::Unbound;
  int fd_ = -1;
  bool standardStream_ = false;
  bool mayBlock_ = false;  // a pipe or terminal: transfers wait, and an interrupt ends the wait
  int systemError_ = 0;
};

// The code for a system error number met by a request (a close counts as a transfer).
std::uint16_t fileErrorCode(int error, FileRequest request, bool directoryExists);

}  // namespace prog48
