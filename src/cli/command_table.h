// The command line's tables: the shape of a command's row (its word, the
// programs that have it, its files, its options, whether it drives the port,
// how it holds the chip file, the function that runs it, its help) and one
// row an option. The parser, each command's help, the chip file's lock, the
// run and the generated completion read them: a command is a row of
// commands/command_rows.cpp with its run declared at that file's top, and a
// file of its own (read_command.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace prog48 {

class CommandRun;

// How many files a command takes, and so whether FILE is named in its usage;
// whether they are read in (FILE - standard input) or written (standard output).
enum class Files { None, One, Several };
enum class FileUse { Read, Written };
// Drives: opens the port and runs over the adapter, taking every option of
// the port's backends. Names: takes the options a backend lets ports take,
// never opening the port (ports). Chip: takes those a backend lets a command
// on the chip itself take (erase), never opening the port. None: no port at all.
enum class PortUse { None, Names, Chip, Drives };
// How the command holds a simulated chip's file: shared, or alone when it may program the chip.
enum class ChipUse { Reads, Writes };
// What the command needs of the part: any (read), an EPROM (blank, erase), or
// an EPROM this adapter programs (write); the others are refused before the port is opened.
enum class ChipNeed { Any, Eprom, Programs };

struct CommandRow {
  std::string_view word;  // as the command line takes it
  const char* program;    // the one program that has it ("prog48-sim"); null: both
  Files files;
  FileUse fileUse;
  std::vector<std::string_view> options;  // its own (rows of optionRows), in its help's order; the port's follow
  PortUse port;
  ChipUse chip;
  int (*run)(CommandRun& run);  // its status; defined in its own file
  std::string_view help;        // empty: the port's backends say it (ports' survey)
  ChipNeed needs = ChipNeed::Any;
  // Of a command one program alone has: what the other program says of it, after "erase is prog48-sim's".
  std::string_view elsewhere = {};
};

// How the completion offers an option's value.
enum class OptionValue { None, Number, File, ChipName, FormatName };

struct OptionRow {
  std::string_view names;  // as CLI11 takes them: "-q,--quiet"
  std::string_view name;   // as rows and messages name it: "--quiet"
  OptionValue value;       // None: a flag
  std::string typeName;    // what the help shows after it ("N", "FILE")
  std::string help;
  std::string_view why = {};  // said after "--option goes with ...": why the others do not take it
  bool repeated = false;      // given once for each value (--dat FILE --dat FILE)
};

// Every command of a program, in the order help and messages list them: the
// rows the parser is handed (commands/command_rows.h holds the program's).
using CommandRows = std::vector<CommandRow>;
// The command line's own options (the port's come from its backends).
const std::vector<OptionRow>& optionRows();

// Whether the program of that name has the command.
inline bool hasCommand(const CommandRow& row, std::string_view program) {
  return !row.program || row.program == program;
}
// The option of that name, or null.
const OptionRow* optionNamed(std::string_view name);

// "read, write, verify, blank and ports": the program's commands.
std::string commandList(const CommandRows& commands, std::string_view program);

// Whether command (null: the menu) takes a FILE.
inline bool takesFile(const CommandRow* command) { return command && command->files != Files::None; }

}  // namespace prog48
