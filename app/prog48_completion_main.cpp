// prog48-completion FILE: writes the bash completion of prog48 and prog48-sim,
// made from the same rows their parsers read (each program's port backends
// as its main() passes them); run by the build.
#include <cstdio>
#include <fstream>

#include "cli/completion.h"
#include "parport/parport_backends.h"
#include "sim/sim_port_source.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prog48-completion FILE\n");
    return 64;
  }
  prog48::PpdevBackend ppdev;
  prog48::DirectBackend direct;
  prog48::SimBackend sim;
  const std::string text = prog48::bashCompletion({
      {"prog48", prog48::outlineCommandLine("prog48", prog48::parallelPortBackends(ppdev, &direct))},
      {"prog48-sim", prog48::outlineCommandLine("prog48-sim", prog48::simulatorBackends(sim))},
  });
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 73;
  }
  return 0;
}
