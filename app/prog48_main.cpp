// prog48: the programmer on the parallel port at 0x378, through ppdev or, where
// no parallel-port driver is loaded, direct port access.
#include "parport/parport_backends.h"
#include "program/run_program.h"

int main(int argc, char** argv) {
  prog48::PpdevBackend ppdev;
  prog48::DirectBackend direct;
  return prog48::runProgram({"prog48", prog48::parallelPortBackends(ppdev, &direct)}, argc, argv);
}
