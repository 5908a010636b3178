// runProgram: the one composition of a program (real-time scheduling, clock,
// port, terminal, the endings that give the port back, console, session,
// menu), shared by every front end; the front ends differ only in the port.
#pragma once

#include "port/port_source.h"

namespace prog48 {

// Returns only when the program cannot start (the exit status); otherwise the
// program ends the process itself.
int runProgram(PortSource& source, int argc, char** argv);

}  // namespace prog48
