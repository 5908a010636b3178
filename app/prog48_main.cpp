// prog48: the programmer on the parallel port at 0x378, through ppdev or, where
// no parallel-port driver is loaded, direct port access.
#include "parport/parallel_port.h"
#include "program/run_program.h"

int main(int argc, char** argv) {
  prog48::ParallelPortSource port;
  return prog48::runProgram(port, argc, argv);
}
