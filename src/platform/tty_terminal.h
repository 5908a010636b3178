// TtyTerminal: the controlling terminal (/dev/tty) in raw mode, never standard
// input or output, so redirecting either leaves the dialogue alone.
//
// Ctrl-C, SIGTERM and SIGHUP only raise the interrupt flag (the handler does
// nothing else), so the program is never cut off inside a nibble cycle or a
// programming pulse. Ctrl-Z, Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-\ arrive as plain
// key bytes. A read that returns 0 or fails, or a failed write, means the
// terminal hung up and raises the flag too.
#pragma once

#include <memory>

#include "platform/terminal.h"

namespace prog48 {

class TtyTerminal : public Terminal {
 public:
  // Opens /dev/tty; nullptr when the process has no controlling terminal.
  static std::unique_ptr<TtyTerminal> open();
  // Takes over fd, an open terminal (a pty's slave in tests); nullptr when fd
  // is no terminal. The terminal closes fd when it goes.
  static std::unique_ptr<TtyTerminal> adopt(int fd);
  ~TtyTerminal() override;

  void start() override;
  int readByte() override;
  bool byteWaiting(int timeoutMs) override;
  void write(std::string_view bytes) override;
  int columns() override;
  bool interruptPending() override;
  void clearInterrupt() override;
  void discardInput() override;
  void restore() override;

 private:
  explicit TtyTerminal(int fd);
  void hangUp();

  int fd_;
  int columns_ = 80;
  bool started_ = false;
  bool hungUp_ = false;
};

}  // namespace prog48
