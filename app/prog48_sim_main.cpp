// prog48-sim: the whole program over a simulated adapter with an 8749 in its
// socket, for trying the dialogue without hardware. prog48's rows are asked
// only for their options, which prog48-sim names as prog48's.
#include "app/prog48_backends.h"
#include "program/run_program.h"
#include "sim/sim_backend.h"

int main(int argc, char** argv) {
  prog48::SimBackend sim;
  prog48::Prog48Rows prog48Rows;
  return prog48::runProgram({"prog48-sim", withSiblingOptions(prog48::simulatorBackends(sim), prog48Rows.backends())},
                            argc, argv);
}
