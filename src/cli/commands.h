// The command line's four operations over the adapter: read, write, verify and
// blank. Each works alone, reads no key and needs no terminal; images are read
// whole and checked before the first port access. Messages, listings and the
// progress bar go to standard error; standard output carries only image data.
#pragma once

#include "adapter/adapter_port.h"
#include "cli/arguments.h"
#include "cli/image.h"
#include "system/clock.h"

namespace prog48 {

// What a command needs before the port is opened: write's and verify's image
// read and checked, read's output and the trace checked for writing.
struct PreparedCommand {
  ChipImage image;
};

// No two of image, output, trace and chip file may be one file: 0, or
// EXIT_USAGE after the reason on standard error. For the menu too.
int checkDistinctFiles(const Arguments& args);

// Prepares the command of args: 0, or the status after its message on
// standard error (so an image's fault comes before any port is opened).
int prepareCommand(const Arguments& args, PreparedCommand& prepared);

// Runs the prepared command of args (not Command::Menu) and gives the exit
// status. The interrupt signals end it between two locations with EXIT_INTERRUPTED.
int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock);

// How many differences a listing names before it only counts the rest.
inline constexpr std::size_t LISTED_DIFFERENCES = 8;
// write reads back twice, so that a location that holds its bits only now and then shows.
inline constexpr int WRITE_READ_BACK_PASSES = 2;

}  // namespace prog48
