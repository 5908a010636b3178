// prog48-completion BASH_FILE ZSH_FILE: writes the bash and zsh completions of
// prog48 and prog48-sim, made from the same rows their parsers read (each
// program's port backends as its main() passes them); run by the build.
#include <cstdio>
#include <fstream>

#include "app/prog48_backends.h"
#include "cli/completion.h"
#include "commands/command_rows.h"
#include "sim/sim_backend.h"

namespace {

bool written(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::perror(path);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prog48-completion BASH_FILE ZSH_FILE\n");
    return 64;
  }
  prog48::Prog48Rows rows;
  prog48::SimBackend sim;
  const std::vector<std::pair<std::string, prog48::CommandLineOutline>> programs{
      {"prog48", prog48::outlineCommandLine("prog48", prog48::commandRows(),
                                            withSiblingOptions(rows.backends(), prog48::simulatorBackends(sim)))},
      {"prog48-sim", prog48::outlineCommandLine("prog48-sim", prog48::commandRows(),
                                                withSiblingOptions(prog48::simulatorBackends(sim), rows.backends()))},
  };
  return written(argv[1], prog48::bashCompletion(programs)) && written(argv[2], prog48::zshCompletion(programs)) ? 0
                                                                                                                 : 73;
}
