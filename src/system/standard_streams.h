// The process's standard streams as the command line uses them: messages and
// the progress bar on standard error, whole writes that survive EINTR.
#pragma once

#include <string_view>

namespace prog48::standard_streams {

// Opens /dev/null onto each of descriptors 0 to 2 that is closed, so that no
// file the program opens later takes one of their numbers, and remembers which
// were. Call first thing, before anything opens a descriptor; once.
void reopenClosed();
// Whether standard input (0) or output (1) was closed when the program started.
bool inputWasClosed();
bool outputWasClosed();

// Whether standard error is a terminal (the progress bar is drawn only there).
bool errorIsTerminal();
// The width of the terminal on standard error; 80 when it reports none.
int errorColumns();
// Writes all of text to standard error; a failure is not reported (there is
// nowhere left to report it).
void writeError(std::string_view text);

// A standard output whose reader left (EPIPE) ends the program quietly, as a
// filter's would: noted where the write fails, ended by endByBrokenPipe() once
// the port and the terminal are given back.
void noteOutputBroken();
bool outputBroken();
// Ends the process by SIGPIPE (141 in a shell), its default action restored:
// what a write into a pipe without a reader does to a program that does not ignore it.
[[noreturn]] void endByBrokenPipe();

}  // namespace prog48::standard_streams
