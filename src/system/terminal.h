// Terminal: the operator's screen and keyboard as raw bytes, plus the interrupt
// flag. The console builds its line editing and screen model on top of this.
#pragma once

#include <string_view>

namespace prog48 {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Puts the keyboard into raw mode and starts watching the interrupt key.
  // Called once by the console's set-up; nothing is drawn.
  virtual void start() = 0;

  // Blocks until a key byte arrives or the interrupt flag is raised. Returns
  // the byte (0 to 255), or -1 when the flag is raised instead. A terminal that
  // has hung up raises the flag, so a caller never spins on a dead terminal.
  virtual int readByte() = 0;

  // True if a key byte arrives within timeoutMs (0: only look). The byte is not taken.
  virtual bool byteWaiting(int timeoutMs) = 0;

  // Draws the bytes; returns once all of them have been handed to the terminal.
  virtual void write(std::string_view bytes) = 0;

  // The screen width in columns as the terminal reports it, 80 where it reports none.
  virtual int columns() = 0;

  // The interrupt flag: set asynchronously (interrupt key, SIGTERM, SIGHUP, hang-up).
  virtual bool interruptPending() = 0;
  virtual void clearInterrupt() = 0;

  // Drops every key byte typed but not yet read.
  virtual void discardInput() = 0;

  // Gives the terminal back with the settings it had before start(). Safe to call twice.
  virtual void restore() = 0;

  // Whether the process's standard output is this terminal (else the run-time
  // error report is drawn here as well).
  virtual bool showsStandardOutput() = 0;
};

}  // namespace prog48
