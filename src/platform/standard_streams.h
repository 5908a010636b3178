// The process's standard streams as the command line uses them: messages and
// the progress bar on standard error, whole writes that survive EINTR.
#pragma once

#include <string_view>

namespace prog48::standard_streams {

// Whether standard error is a terminal (the progress bar is drawn only there).
bool errorIsTerminal();
// The width of the terminal on standard error; 80 when it reports none.
int errorColumns();
// Writes all of text to standard error; a failure is not reported (there is
// nowhere left to report it).
void writeError(std::string_view text);

}  // namespace prog48::standard_streams
