// ConsoleFixture: a Console on an in-memory terminal, whose ends are recorded
// instead of ending the test process, and a fake clock for what it drives.
#pragma once

#include "console/console.h"
#include "testing/fake_clock.h"
#include "testing/memory_terminal.h"
#include "testing/recording_process_exit.h"

namespace prog48 {

template <typename ClockType>
struct BasicConsoleFixture {
  explicit BasicConsoleFixture(int columns = 80) : terminal(columns), console(terminal, exit) { console.initConsole(); }

  // What the terminal shows: everything drawn, handed over first.
  const std::string& shown() {
    console.flushOutput();
    return terminal.output();
  }

  // Runs body and gives the exit status it ended with, or -1 if it returned.
  template <typename Body>
  int endingOf(Body&& body) {
    try {
      body();
    } catch (const ProcessEnded& ended) {
      return ended.status;
    }
    return -1;
  }

  MemoryTerminal terminal;
  ClockType clock;
  RecordingProcessExit exit;
  Console console;
};

using ConsoleFixture = BasicConsoleFixture<FakeClock>;

}  // namespace prog48
