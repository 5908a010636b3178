// prog48: the programmer on the parallel port at 0x378, through ppdev or, where
// no parallel-port driver is loaded, direct port access; or on the bridge
// board, an Arduino standing in for the port, on a serial device. The
// simulator's row is asked only for its options, which prog48 names as prog48-sim's.
#include "app/prog48_backends.h"
#include "program/run_program.h"
#include "sim/sim_backend.h"

int main(int argc, char** argv) {
  prog48::Prog48Rows rows;
  prog48::SimBackend sim;
  return prog48::runProgram({"prog48", withSiblingOptions(rows.backends(), prog48::simulatorBackends(sim))}, argc,
                            argv);
}
