// Every exit status of the program that is not an I/O code (a failed check ends
// with its IoStatus code, see console/io_codes.h; "Q" ends with 0).
#pragma once

namespace prog48 {

inline constexpr int EXIT_QUIT = 0;            // the operator answered Q
inline constexpr int EXIT_INTERRUPTED = 255;   // Ctrl-C, SIGTERM, SIGHUP or a hang-up
inline constexpr int EXIT_NO_TERMINAL = 253;   // no controlling terminal to hold the dialogue
inline constexpr int EXIT_NO_PORT = 252;       // the parallel port cannot be reached, or failed
inline constexpr int EXIT_USAGE = 251;         // arguments given to a program that takes none

}  // namespace prog48
