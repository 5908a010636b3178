// ReleasingProcessExit: every ending of the program gives the parallel port
// back before the process ends (the inner exit ends with _Exit, which runs no
// destructors).
#pragma once

#include <cstdlib>

#include "platform/claimed_port.h"
#include "platform/process_exit.h"

namespace prog48 {

class ReleasingProcessExit : public ProcessExit {
 public:
  ReleasingProcessExit(ClaimedPort& port, ProcessExit& inner) : port_(port), inner_(inner) {}
  void writeReport(std::string_view line) override { inner_.writeReport(line); }
  [[noreturn]] void end(int status) override {
    port_.release();
    inner_.end(status);
    std::abort();  // end() never returns; this only tells the compiler so
  }

 private:
  ClaimedPort& port_;
  ProcessExit& inner_;
};

}  // namespace prog48
