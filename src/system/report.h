// The one writer of the program's messages on standard error: each line
// begins with the program's own name ("prog48: ", "prog48-sim: "), set once at
// the start. Steps that fail hand back a Failure (failure.h) without the name.
#pragma once

#include <string>
#include <string_view>

namespace prog48::report {

// The name messages begin with; set first thing in the program.
void setProgram(std::string_view name);
const std::string& program();

// Writes each line of text (its last new line may be left out) as "program: line".
void error(std::string_view text);

}  // namespace prog48::report
