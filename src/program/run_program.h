// runProgram: the one composition of a program (real-time scheduling, clock,
// port, terminal, the endings that give the port back, console, session,
// menu), shared by every front end; the front ends differ only in the port.
#pragma once

#include "port/port_backend.h"

namespace prog48 {

// What a front end is made of, as its main() says it: the name its messages
// begin with, and the rows of its port's backends.
struct Program {
  const char* name;
  PortBackends ports;
};

// Returns the exit status of a command, or of a run that cannot start; the
// menu ends the process itself and never returns.
int runProgram(const Program& program, int argc, char** argv);

}  // namespace prog48
