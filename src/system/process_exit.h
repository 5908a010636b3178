// ProcessExit: how the program's ends leave the process. The console decides
// what to show and which status to give; this seam writes the report and ends,
// so tests can watch an ending without losing the test process.
#pragma once

#include <string_view>

namespace prog48 {

class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  // Writes the run-time error report to standard output.
  virtual void writeReport(std::string_view line) = 0;
  // Ends the process with the exit status.
  [[noreturn]] virtual void end(int status) = 0;
};

}  // namespace prog48
