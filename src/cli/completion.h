// The bash and zsh completions of the programs, written from their
// command-line outlines (arguments.h), so that they offer what the parsers take.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/arguments.h"

namespace prog48 {

// One file for bash-completion: a function for each program (by name, with
// its outline), and _prog48, which completes for whichever program is named.
std::string bashCompletion(const std::vector<std::pair<std::string, CommandLineOutline>>& programs);

// One file for zsh's completion system (_prog48 on fpath): a function for
// each program, with _arguments specs that carry the help's descriptions.
std::string zshCompletion(const std::vector<std::pair<std::string, CommandLineOutline>>& programs);

}  // namespace prog48
