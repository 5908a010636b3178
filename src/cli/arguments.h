// The command line of prog48 and prog48-sim. Without a command the program is
// the menu (with only the port, chip-file and trace options); with one it runs
// that operation alone and ends with a status that says what happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/chips.h"
#include "cli/command_table.h"
#include "image/image_formats.h"
#include "port/port_backend.h"
#include "system/failure.h"

namespace prog48 {

// The most read passes --passes takes.
inline constexpr int MOST_PASSES = 16;

struct Arguments {
  const CommandRow* command = nullptr;  // null: the menu
  std::string file;                     // read, write, verify: the image ("-": standard input or output)
  std::vector<std::string> files;       // a command of several files
  std::uint32_t start = 0;              // --start
  bool startGiven = false;              // --start was given (a HEX or S-record image refuses it)
  std::uint32_t offset = 0;             // --offset: added to a HEX or S-record image's addresses
  bool offsetGiven = false;
  std::optional<std::uint32_t> count;  // --count; without it up to the chip's last location
  ImageFormat format = ImageFormat::Guess;
  const Chip* chip = &DEFAULT_CHIP;  // --chip
  bool quiet = false;
  bool verbose = false;                  // --verbose: per location what the summary counts, and every listed line
  bool json = false;                     // --json: the run's report as one JSON object on standard output
  int passes = 2;                        // --passes: whole passes over the range (read, verify)
  bool noSkip = false;                   // --no-skip: write pulses locations that already hold their byte too
  bool dryRun = false;                   // --dry-run: write reads the chip and says what it would do, never pulsing
  std::optional<std::uint64_t> partial;  // --partial: erase leaves so many of the bits the chip held
  std::string trace;                     // --trace: a VCD file of every port access
  std::vector<std::string> lists;        // --dat: the ROM lists a dump is looked up in
  std::vector<std::string> roms;         // --roms: folders and zips of ROM files, for the nearest known dump
  bool noCache = false;                  // --no-cache: the lists themselves, not their indexes
  bool mame = false;                     // --mame: MAME's lines for each dump
  std::string map;                       // --map: an SVG picture of what the run found at each location
  PortRequest port;                      // --port and the port backends' own options
  std::string eraseCommand;  // what erases the port's chip ("prog48-sim erase --chip-file c.bin"); empty: a lamp
  std::string usage;         // the usage line, for a refusal the run finds (a backend's option)

  // The locations the command covers: from start, count of them.
  std::uint32_t rangeCount() const { return count ? *count : chip->locations - start; }
};

// What parsing gave: arguments to run, or an ending: help or the version on
// standard output (status 0), or a refusal (EXIT_USAGE, the reason as the
// message) to be followed by the usage line.
struct ParsedArguments : Failure {
  std::optional<Arguments> run;  // set: run these
  std::string out;               // help, version
  std::string usage;             // after a refusal's reason
};

// program: the name messages begin with; commands: its commands' rows;
// backends: the rows of its port,
// whose forms of --port and own options the command line takes, and which
// take their options' values (configure) before anything is opened.
// portVariable: the value of the backends' variable (null or empty when
// unset), the port when --port is absent.
ParsedArguments parseArguments(const char* program, const CommandRows& commands, const PortBackends& backends, int argc,
                               char** argv, const char* portVariable = nullptr);

// A failure the run found: its reason, and after a refusal of the command
// line (EXIT_USAGE) the usage line, as the parser's own refusals have it.
void reportFailure(const Arguments& args, const Failure& failure);

// The command line as the shell's completion offers it, from the same rows
// as the parser: each option's names and what its value is completed with,
// each command's options, and the options taken before a command.
struct OutlineOption {
  std::vector<std::string> names;  // "-q", "--quiet"
  bool takesValue = false;
  bool file = false;  // its value is a file name
  std::string words;  // otherwise the words offered for its value, if any
  std::string help;   // as --help says it
};
struct OutlineCommand {
  std::string word;
  bool file = false;                 // takes FILE
  std::vector<std::string> options;  // every name, "-h" and "--help" too
  std::string help;
};
struct CommandLineOutline {
  std::vector<OutlineOption> options;
  std::vector<OutlineCommand> commands;
  std::vector<std::string> first;  // the options taken before a command: all of them
};
CommandLineOutline outlineCommandLine(const char* program, const CommandRows& commands, const PortBackends& backends);

// A number as the command line takes it: decimal, 0x hex or $ hex, not negative.
std::optional<std::uint32_t> parseCommandNumber(const std::string& text);

}  // namespace prog48
