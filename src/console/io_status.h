// IoStatus: the program-wide sticky I/O result code. A failure stores its code
// and the code stays until ioResult fetches it; 0 means no error.
#pragma once

#include <cstdint>

namespace prog48 {

class IoStatus {
 public:
  std::uint16_t code() const { return code_; }
  bool failed() const { return code_ != 0; }
  // Replaces whatever code is held (file operations' rule).
  void store(std::uint16_t code) { code_ = code; }
  // Gives the code and clears it.
  std::uint16_t fetch() {
    const std::uint16_t c = code_;
    code_ = 0;
    return c;
  }

 private:
  std::uint16_t code_ = 0;
};

}  // namespace prog48
