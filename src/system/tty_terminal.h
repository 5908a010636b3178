// TtyTerminal: the controlling terminal (/dev/tty) in raw mode, never standard
// input or output, so redirecting either leaves the dialogue alone.
//
// Ctrl-C, SIGTERM, SIGHUP and the other interrupt signals only raise the
// interrupt flag (the handler does nothing else), so the program is never cut
// off inside a nibble cycle or a programming pulse. Ctrl-Z, Ctrl-S, Ctrl-Q,
// Ctrl-V and Ctrl-\ arrive as plain key bytes. A read that returns 0 or fails,
// or a failed write, means the terminal hung up and raises the flag too.
// Stopped by SIGTSTP from outside, it gives the terminal back first and takes
// raw mode again when continued. Keys typed while the program draws are taken
// into a buffer of its own, so they wait for the next answers however many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "system/terminal.h"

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
  bool showsStandardOutput() override { return showsStandardOutput_; }

  // Keys kept for later answers beyond this are left in the terminal's queue.
  static constexpr std::size_t MAX_TYPED_AHEAD = 1 << 20;

 private:
  explicit TtyTerminal(int fd);
  void hangUp();
  void gatherTypedAhead();

  int fd_;
  std::deque<std::uint8_t> typedAhead_;
  bool showsStandardOutput_ = false;
  int columns_ = 80;
  bool started_ = false;
  bool hungUp_ = false;
};

}  // namespace prog48
