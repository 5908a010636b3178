// The command line's four operations over the adapter: read, write, verify and
// blank. Each works alone, reads no key and needs no terminal; images are read
// whole and checked before the first port access. Messages, listings and the
// progress bar go to standard error; standard output carries only image data.
#pragma once

#include "adapter/adapter_port.h"
#include "cli/arguments.h"
#include "platform/clock.h"

namespace prog48 {

// Runs the command of args (not Command::Menu) and gives the exit status. The
// interrupt signals end it between two locations with EXIT_INTERRUPTED.
int runCommand(const Arguments& args, const char* program, AdapterPort& adapter, Clock& clock);

// How many differences a listing names before it only counts the rest.
inline constexpr std::size_t LISTED_DIFFERENCES = 8;

}  // namespace prog48
