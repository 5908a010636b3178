// The command line's commands, run alone: each reads no key and needs no
// terminal; images are read whole and checked before the first port access.
// Messages, listings and the progress bar go to standard error; standard
// output carries only what a script reads: image data, ports' listing, the
// --json report, help and the version. The commands themselves are rows of
// command_rows.cpp, each run in a file of its own.
#pragma once

#include "adapter/adapter_port.h"
#include "cli/arguments.h"
#include "commands/command_rows.h"
#include "commands/run_report.h"
#include "image/image.h"
#include "port/port_backend.h"
#include "system/clock.h"
#include "system/failure.h"

namespace prog48 {

// What a command needs before the port is opened: write's and verify's image
// read and checked, read's output and the trace checked for writing; or the
// failure that ends the run first.
struct PreparedCommand : Failure {
  ChipImage image;
  ImageFormat format = ImageFormat::Raw;  // what the image was read as
};

// No two of image, output, trace, map and chip file may be one file: the
// failure is EXIT_USAGE with the reason. For the menu too.
Failure checkDistinctFiles(const Arguments& args);

// Prepares the command of args, so that an image's fault comes before any port is opened.
PreparedCommand prepareCommand(const Arguments& args);

// Runs the prepared command of args, one that drives the port, and gives the
// exit status. The interrupt signals end it between two locations with EXIT_INTERRUPTED.
// What the run finds goes into report as it is said.
int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock,
               RunReport& report);
// The same with the report left unread (the tests and benchmarks that judge by what was said).
int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock);
// Runs the command of args that does not drive the port (ports), with no port
// opened, over the program's backends.
int runWithoutPort(const Arguments& args, const PortBackends& backends, RunReport& report);
int runWithoutPort(const Arguments& args, const PortBackends& backends);

// How many differences a listing names before it only counts the rest.
inline constexpr std::size_t LISTED_DIFFERENCES = 8;
// write reads back twice, so that a location that holds its bits only now and then shows.
inline constexpr int WRITE_READ_BACK_PASSES = 2;

}  // namespace prog48
