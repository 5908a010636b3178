// ReleasingProcessExit: every ending of the program gives the parallel port
// back before the process ends (the inner exit ends with _Exit, which runs no
// destructors).
#pragma once

#include <cstdlib>
#include <functional>
#include <utility>

#include "port/claimed_port.h"
#include "system/process_exit.h"

namespace prog48 {

class ReleasingProcessExit : public ProcessExit {
 public:
  // settle: given the status once the port is released, the one to end with
  // (what the release left undone may change it).
  using Settle = std::function<int(int)>;
  ReleasingProcessExit(ClaimedPort& port, ProcessExit& inner, Settle settle = {})
      : port_(port), inner_(inner), settle_(std::move(settle)) {}
  void writeReport(std::string_view line) override { inner_.writeReport(line); }
  [[noreturn]] void end(int status) override {
    port_.release();
    inner_.end(settle_ ? settle_(status) : status);
    std::abort();  // end() never returns; this only tells the compiler so
  }

 private:
  ClaimedPort& port_;
  ProcessExit& inner_;
  Settle settle_;
};

}  // namespace prog48
