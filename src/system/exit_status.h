// Every exit status of the program that is not an I/O code (a failed check of
// the menu ends with its IoStatus code, see console/io_codes.h).
#pragma once

namespace prog48 {

inline constexpr int EXIT_QUIT = 0;            // the menu: the operator answered Q
inline constexpr int EXIT_DONE = 0;            // a command did all it was asked
inline constexpr int EXIT_DIFFERENT = 1;       // verify or blank found differences; write left some unverified
inline constexpr int EXIT_UNSTABLE = 2;        // read passes disagreed: locations that read differently each time
inline constexpr int EXIT_CHIP_CONFLICT = 3;   // write refused: the chip holds bits the image lacks
inline constexpr int EXIT_USAGE = 64;          // the command line is wrong (sysexits' EX_USAGE)
inline constexpr int EXIT_BAD_IMAGE = 65;      // an image or chip file that is malformed or does not fit (EX_DATAERR)
inline constexpr int EXIT_NO_IMAGE = 66;       // an image that cannot be opened or read (EX_NOINPUT)
inline constexpr int EXIT_CANNOT_WRITE = 73;   // an output file that cannot be written (EX_CANTCREAT)
inline constexpr int EXIT_IO_ERROR = 74;       // the simulated chip's file cannot be written (EX_IOERR)
inline constexpr int EXIT_BUSY = 75;           // the chip file is held by another run (EX_TEMPFAIL: try again later)
inline constexpr int EXIT_NO_PORT = 252;       // the parallel port cannot be reached, or failed
inline constexpr int EXIT_NO_TERMINAL = 253;   // the menu: no controlling terminal to hold the dialogue
inline constexpr int EXIT_INTERRUPTED = 255;   // Ctrl-C, SIGTERM, SIGHUP or a hang-up

}  // namespace prog48
