// Failure: what a step that can fail gives back, the one shape of failure for
// steps that decide how the run ends: the exit status (exit_status.h) and why,
// in lines without the program's name (report.h writes them). Results that
// carry a value derive from it: ParsedArguments, PreparedCommand, PortOpening,
// ImageLoad, a chip file's opening. A command, once running, reports as it
// goes (report.h) and ends with the status its summary names.
// Calls on the operating system's own terms (whole_file, memory_file) give an
// errno, as the system does; the menu keeps its sticky IoStatus.
#pragma once

#include <string>

namespace prog48 {

struct Failure {
  int status = 0;       // 0: no failure
  std::string message;  // one line or a few, each ending in a new line or not

  bool failed() const { return status != 0; }
};

// A result of type Result (Failure and the value it carries) that failed with status and message.
template <typename Result>
Result failedWith(int status, std::string message) {
  Result result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

}  // namespace prog48
