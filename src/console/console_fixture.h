// ConsoleFixture: a Console on an in-memory terminal and a fake clock, whose
// ends are recorded instead of ending the test process.
#pragma once

#include "console/console.h"
#include "platform/fake_clock.h"
#include "platform/memory_terminal.h"
#include "platform/recording_process_exit.h"

namespace prog48 {

struct ConsoleFixture {
  explicit ConsoleFixture(int columns = 80) : terminal(columns), console(terminal, clock, exit) {
    console.initConsole();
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
  FakeClock clock;
  RecordingProcessExit exit;
  Console console;
};

}  // namespace prog48
