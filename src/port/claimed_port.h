// ClaimedPort: a PortIo this process holds for itself, given back by release().
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "port/port_io.h"

namespace prog48 {

// What the command line's failure handler throws: the port's one-line
// description of what failed, and the status the run ends with.
struct PortFailure {
  std::string what;
  int status;
};

class ClaimedPort : public PortIo {
 public:
  // Called with a one-line description when a port access fails while the
  // program runs; it must not return: it ends the process (the menu's) or
  // throws (the command line's). Without one, the line goes to standard error,
  // the port is released and the process ends with failureStatus().
  using FailureHandler = std::function<void(const std::string&)>;

  // Gives the port back; safe to call twice. The destructor releases too.
  virtual void release() = 0;
  // 0, or the errno of what release() could not finish (a trace file, a
  // simulated chip's file); the port itself is given back in any case.
  virtual int releaseError() const { return 0; }

  void onFailure(FailureHandler handler) { failure_ = std::move(handler); }
  // Whether the program talks to the port without pause from now until the
  // release (a command's run), or may fall silent between accesses (the menu
  // at a prompt). A port far from its pins (a bridge board) rests the adapter
  // when a program that said it talks without pause falls silent.
  virtual void talkWithoutPause(bool) {}
  // The exit status a failure of this port ends the run with: EXIT_NO_PORT for
  // a port; a simulated chip whose file cannot take a change says EXIT_IO_ERROR.
  virtual int failureStatus() const;

 protected:
  [[noreturn]] void fail(const std::string& what);

 private:
  FailureHandler failure_;
};

}  // namespace prog48
