// prog48-sim: the whole program over a simulated adapter with an 8749 in its
// socket, for trying the dialogue without hardware.
#include "program/run_program.h"
#include "sim/sim_backend.h"

int main(int argc, char** argv) {
  prog48::SimBackend sim;
  return prog48::runProgram({"prog48-sim", prog48::simulatorBackends(sim)}, argc, argv);
}
