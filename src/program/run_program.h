// runProgram: the one composition of a program (real-time scheduling, clock,
// port, terminal, the endings that give the port back, console, session,
// menu), shared by every front end; the front ends differ only in the port.
#pragma once

#include "port/port_source.h"

namespace prog48 {

// Returns the exit status of a command, or of a run that cannot start; the
// menu ends the process itself and never returns.
int runProgram(PortSource& source, int argc, char** argv);

}  // namespace prog48
