// RecordingProcessExit: a ProcessExit for tests. It keeps the report and, instead
// of ending the process, throws ProcessEnded so the test can look at the ending.
#pragma once

#include <string>

#include "system/process_exit.h"

namespace prog48 {

struct ProcessEnded {
  int status;
};

class RecordingProcessExit : public ProcessExit {
 public:
  void writeReport(std::string_view line) override { report.append(line); }
  [[noreturn]] void end(int status) override { throw ProcessEnded{status}; }

  std::string report;
};

}  // namespace prog48
