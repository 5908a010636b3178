// Every exit status of the program that is not an I/O code (a failed check of
// the menu ends with its IoStatus code, see console/io_codes.h).
#pragma once

#include <string_view>

namespace prog48 {

inline constexpr int EXIT_QUIT = 0;           // the menu: the operator answered Q
inline constexpr int EXIT_DONE = 0;           // a command did all it was asked
inline constexpr int EXIT_DIFFERENT = 1;      // verify or blank found differences; write left some unverified
inline constexpr int EXIT_UNSTABLE = 2;       // read passes disagreed: locations that read differently each time
inline constexpr int EXIT_CHIP_CONFLICT = 3;  // write refused: the chip holds bits the image lacks
inline constexpr int EXIT_CHIP_CHANGED = 4;   // write stopped: a location changed that no pulse had reached
inline constexpr int EXIT_USAGE = 64;         // the command line is wrong (sysexits' EX_USAGE)
inline constexpr int EXIT_BAD_IMAGE = 65;     // an image or chip file that is malformed or does not fit (EX_DATAERR)
inline constexpr int EXIT_NO_IMAGE = 66;      // an image that cannot be opened or read (EX_NOINPUT)
inline constexpr int EXIT_CANNOT_WRITE = 73;  // an output file that cannot be written (EX_CANTCREAT)
inline constexpr int EXIT_IO_ERROR = 74;      // the simulated chip's file cannot be written (EX_IOERR)
inline constexpr int EXIT_BUSY = 75;          // the chip file is held by another run (EX_TEMPFAIL: try again later)
inline constexpr int EXIT_HUNG_UP = 129;      // killed by SIGHUP, as the shell shows it, or a hang-up's exit()
inline constexpr int EXIT_CTRL_C = 130;       // killed by SIGINT, as the shell shows it; never an exit()
inline constexpr int EXIT_QUIT_KEY = 131;     // SIGQUIT's exit(128 + 3): its default would dump core
inline constexpr int EXIT_BROKEN_PIPE = 141;  // killed by SIGPIPE, as the shell shows it; never an exit()
inline constexpr int EXIT_TERMINATED = 143;   // killed by SIGTERM, as the shell shows it; never an exit()
inline constexpr int EXIT_NO_PORT = 252;      // the port cannot be reached, or failed during the run
inline constexpr int EXIT_NO_TERMINAL = 253;  // the menu: no controlling terminal to hold the dialogue
inline constexpr int EXIT_INTERRUPTED = 255;  // the menu's Ctrl-C, SIGTERM, SIGHUP or hang-up; a command then
                                              // ends by the signal instead (interrupt_signals::endByCaughtSignal)

// The commands' statuses as --help, the README and the manual page say them,
// in that order; the documents are checked against the programs' --help.
struct ExitStatusRow {
  int status;
  std::string_view meaning;    // one clause, no semicolon: --help joins them with "; "
  bool simulatorOnly = false;  // the chip file's: prog48-sim's help alone shows it
};

inline constexpr ExitStatusRow COMMAND_EXIT_STATUSES[] = {
    {EXIT_DONE, "done"},
    {EXIT_DIFFERENT,
     "verify found differences, blank found programmed locations, or write left locations that did not verify"},
    {EXIT_UNSTABLE, "read, verify or write's read-back found unstable locations (the passes read them differently)"},
    {EXIT_CHIP_CONFLICT, "write refused: the chip holds bits the image lacks"},
    {EXIT_CHIP_CHANGED,
     "write stopped before pulsing further: a location changed that no pulse had reached (a smaller part in the "
     "socket, whose locations repeat, or a cell that changes by itself)"},
    {EXIT_USAGE,
     "the command line is wrong (a one-line reason and the usage line), --start with a HEX or S-record image "
     "(--offset shifts its addresses), or one file named twice"},
    {EXIT_BAD_IMAGE,
     "a file that cannot be read for what it is (an image, a dump, a chip file, a list): malformed, empty, or not "
     "fitting the chip"},
    {EXIT_NO_IMAGE, "a file that cannot be read: missing, not permitted, or failing"},
    {EXIT_CANNOT_WRITE,
     "an output file, standard output (a full or closed one), the trace or the map that cannot be written, or a trace "
     "left incomplete"},
    {EXIT_IO_ERROR,
     "prog48-sim's chip file cannot be written (or made), or another process changed its size during the run", true},
    {EXIT_BUSY, "prog48-sim's chip file is held by another run (--wait waits)", true},
    {EXIT_HUNG_UP, "killed by SIGHUP once the location in hand is done, the port given back first"},
    {EXIT_CTRL_C, "killed by SIGINT (Ctrl-C) once the location in hand is done, the port given back first"},
    {EXIT_QUIT_KEY,
     "SIGQUIT once the location in hand is done, the port given back first, but an exit with this status: no core "
     "dump"},
    {EXIT_BROKEN_PIPE,
     "killed by SIGPIPE: standard output's reader left (read -, --help), and nothing is said, the port given back "
     "first"},
    {EXIT_TERMINATED, "killed by SIGTERM once the location in hand is done, the port given back first"},
    {EXIT_NO_PORT, "the port cannot be reached, or failed during the run"},
};

// What a status means when a command ends with it, where that is the
// command's own (identify's 1 is not verify's); any other status means what
// the table above says. Each command's --help, the report's exit.meaning, the
// README and the manual page give these.
struct CommandExitMeaning {
  std::string_view command;
  int status;
  std::string_view meaning;  // one clause, no semicolon
};

inline constexpr CommandExitMeaning COMMAND_EXIT_MEANINGS[] = {
    {"read", EXIT_DONE, "every location read alike in every pass, and the file written"},
    {"read", EXIT_UNSTABLE, "some locations read differently between passes (each bit written as most passes read it)"},
    {"write", EXIT_DONE, "every location of the image verified (a dry run: nothing stands in the way)"},
    {"write", EXIT_DIFFERENT, "some locations did not verify"},
    {"write", EXIT_UNSTABLE, "the read-back found locations that read differently between passes"},
    {"write", EXIT_CHIP_CONFLICT, "refused: the chip holds bits the image lacks, and nothing was programmed"},
    {"write", EXIT_CHIP_CHANGED,
     "stopped before pulsing further: a location changed that no pulse had reached (the report names it)"},
    {"verify", EXIT_DONE, "the chip holds the image at every location"},
    {"verify", EXIT_DIFFERENT, "the chip differs from the image"},
    {"verify", EXIT_UNSTABLE, "some locations read differently between passes"},
    {"blank", EXIT_DONE, "every location reads 00"},
    {"blank", EXIT_DIFFERENT, "some locations are programmed"},
    {"ports", EXIT_DONE, "a command would reach the port (any other status: what that command would end with)"},
    {"erase", EXIT_DONE, "the chip file erased (with --partial, the bits it leaves)"},
    {"identify", EXIT_DONE,
     "every dump matched an entry that is not a bad dump (or a --roms file's very bytes), or neither --dat nor --roms "
     "was given"},
    {"identify", EXIT_DIFFERENT,
     "a dump looked up with --dat or --roms matched nothing, only bad dumps, or is blank (one value everywhere)"},
};

// The meaning of status for command (empty: the table's alone); empty for a
// status no table has.
inline std::string_view exitMeaning(std::string_view command, int status) {
  for (const CommandExitMeaning& row : COMMAND_EXIT_MEANINGS) {
    if (row.command == command && row.status == status) return row.meaning;
  }
  for (const ExitStatusRow& row : COMMAND_EXIT_STATUSES) {
    if (row.status == status) return row.meaning;
  }
  return {};
}

}  // namespace prog48
