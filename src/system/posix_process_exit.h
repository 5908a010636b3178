// PosixProcessExit: the report goes to file descriptor 1, the end is _exit.
#pragma once

#include "system/process_exit.h"

namespace prog48 {

class PosixProcessExit : public ProcessExit {
 public:
  void writeReport(std::string_view line) override;
  [[noreturn]] void end(int status) override;
};

}  // namespace prog48
