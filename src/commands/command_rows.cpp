// The commands' rows, each with the function that runs it.
#include "commands/command_rows.h"

namespace prog48 {

// Each command's run, in the command's own file.
int runRead(CommandRun& run);
int runWrite(CommandRun& run);
int runVerify(CommandRun& run);
int runBlank(CommandRun& run);
int runPorts(CommandRun& run);
int runErase(CommandRun& run);
int runIdentify(CommandRun& run);

const CommandRows& commandRows() {
  static const CommandRows rows = {
      {"read",
       nullptr,
       Files::One,
       FileUse::Written,
       {"--start", "--count", "--format", "--passes", "--dat", "--roms", "--no-cache", "--chip", "--quiet", "--verbose",
        "--json", "--trace", "--map"},
       PortUse::Drives,
       ChipUse::Reads,
       runRead,
       "read locations into an image file"},
      {"write",
       nullptr,
       Files::One,
       FileUse::Read,
       {"--start", "--offset", "--format", "--no-skip", "--dry-run", "--chip", "--quiet", "--verbose", "--json",
        "--trace", "--map"},
       PortUse::Drives,
       ChipUse::Writes,
       runWrite,
       "program an image into the chip, skipping what is already there",
       ChipNeed::Programs},
      {"verify",
       nullptr,
       Files::One,
       FileUse::Read,
       {"--start", "--offset", "--format", "--passes", "--dat", "--roms", "--no-cache", "--chip", "--quiet",
        "--verbose", "--json", "--trace", "--map"},
       PortUse::Drives,
       ChipUse::Reads,
       runVerify,
       "compare the chip with an image"},
      {"blank",
       nullptr,
       Files::None,
       FileUse::Read,
       {"--start", "--count", "--chip", "--quiet", "--verbose", "--json", "--trace", "--map"},
       PortUse::Drives,
       ChipUse::Reads,
       runBlank,
       "check that locations are erased (read 00)",
       ChipNeed::Eprom},
      {"ports",
       nullptr,
       Files::None,
       FileUse::Written,
       {"--chip", "--json"},
       PortUse::Names,
       ChipUse::Reads,
       runPorts,
       ""},
      {"erase",
       "prog48-sim",
       Files::None,
       FileUse::Read,
       {"--partial", "--chip", "--quiet", "--json"},
       PortUse::Chip,
       ChipUse::Writes,
       runErase,
       "erase the simulated chip in its chip file, as an ultraviolet eraser would",
       ChipNeed::Eprom,
       "it erases the simulated chip in its chip file; a real chip is erased by ultraviolet light, in an eraser"},
      {"identify",
       nullptr,
       Files::Several,
       FileUse::Read,
       {"--dat", "--roms", "--no-cache", "--mame", "--format", "--quiet", "--json"},
       PortUse::None,
       ChipUse::Reads,
       runIdentify,
       "name dumps on disk (files, folders of them, zips): their checksums, notes and entries in the --dat lists"},
  };
  return rows;
}

const CommandRow* commandNamed(std::string_view word, std::string_view program) {
  for (const CommandRow& row : commandRows()) {
    if (row.word == word && hasCommand(row, program)) return &row;
  }
  return nullptr;
}

}  // namespace prog48
