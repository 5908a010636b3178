// The program's commands: the rows of cli/command_table.h, each with the
// function that runs it, handed to the parser as the port's backends are.
#pragma once

#include <string_view>

#include "cli/command_table.h"

namespace prog48 {

const CommandRows& commandRows();
// The program's command of that word, or null.
const CommandRow* commandNamed(std::string_view word, std::string_view program);

}  // namespace prog48
