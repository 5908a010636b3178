// The options' rows, and what the parser and the help ask of them and of the commands' rows.
#include "cli/command_table.h"

#include <algorithm>

#include "adapter/chips.h"
#include "image/image_formats.h"
#include "system/word_list.h"

namespace prog48 {

namespace {

// "the chip: 8748 (1024 locations), 8749 (2048 locations, the default), ...,
// 8048 (1024 locations, mask ROM: read only), ..." with each row's short name,
// kind and security bit, then each socket note once with the rows that carry
// it; and "8748|8749|...".
std::string chipHelp() {
  std::string help;
  std::vector<std::string_view> notes;
  for (const Chip& c : CHIPS) {
    help += (help.empty() ? "" : ", ") + std::string(c.name) + " (" +
            (c.shortName.empty() ? "" : "or " + std::string(c.shortName) + "; ") + std::to_string(c.locations) +
            " locations" + (&c == &DEFAULT_CHIP ? ", the default" : "") +
            (c.kind == ChipKind::MaskRom ? ", mask ROM: read only"
             : !c.programs()             ? ", EPROM: read here, not programmed"
                                         : "") +
            (c.securityBit ? ", a security bit" : "") + ")";
    if (!c.note.empty() && std::find(notes.begin(), notes.end(), c.note) == notes.end()) notes.push_back(c.note);
  }
  for (const std::string_view note : notes) {
    std::string names;
    for (const Chip& c : CHIPS) {
      if (c.note == note) names += (names.empty() ? "" : ", ") + std::string(c.name);
    }
    help += ". " + names + ": " + std::string(note);
  }
  return "the chip: " + help;
}

std::string chipTypes() {
  std::string types;
  for (const Chip& c : CHIPS) {
    for (const std::string_view name : {c.name, c.shortName}) {
      if (name.empty()) continue;
      if (!types.empty()) types += '|';
      types += name;
    }
  }
  return types;
}

}  // namespace

const std::vector<OptionRow>& optionRows() {
  using enum OptionValue;
  static const std::vector<OptionRow> rows = {
      {"--start", "--start", Number, "N", "first chip location (default 0); for write and verify, of a raw image only"},
      {"--offset", "--offset", Number, "N", "write, verify: shift a HEX or S-record image's addresses by N",
       " (of a HEX or S-record image)"},
      {"--count", "--count", Number, "N", "how many locations (default: to the chip's last)",
       "; write and verify take the image's own length"},
      {"--format", "--format", FormatName, "F",
       formatOptions() + " (default: by the extension, " + formatExtensions() + "; else by the content)",
       " (the commands that take a file)"},
      {"--chip", "--chip", ChipName, chipTypes(), chipHelp()},
      {"-q,--quiet", "--quiet", None, "", "show only errors and warnings (notes are left out)"},
      {"-v,--verbose", "--verbose", None, "",
       "also per location what the summary counts (write's pulses and skipped ranges, each pass's values of an "
       "unstable location), and every listed location, not the first 8"},
      {"--json", "--json", None, "",
       "print one JSON object on standard output when the command ends (its schema: report.schema.json); the "
       "summary stays on standard error"},
      {"--trace", "--trace", File, "FILE", "write every port access as a VCD file of the connector's pins"},
      {"--passes", "--passes", Number, "N",
       "read, verify: read the range N times over (1 to 16, default 2); locations that differ between passes are "
       "unstable",
       " (write reads its result back in two passes)"},
      {"--no-skip", "--no-skip", None, "", "write: pulse also the locations that already hold their byte"},
      {"--dat", "--dat", File, "FILE",
       "read, verify, identify: look the dump up in this ROM list (MAME's -listxml, a Logiqx or clrmamepro "
       "datafile, a software list; plain, gzip or in a zip; - for standard input); given once a list",
       "", true},
      {"--roms", "--roms", File, "PATH",
       "read, verify, identify: for a dump no list names, the nearest ROM files in this folder or zip (a romset: "
       "folders searched below, zips opened), by the bits that differ, of its size or half or twice it; given once "
       "a path",
       "", true},
      {"--no-cache", "--no-cache", None, "",
       "read, verify, identify: read each --dat list itself, not its index under $XDG_CACHE_HOME/prog48 (made by "
       "the first run against a list file; deleting it is always safe)"},
      {"--mame", "--mame", None, "",
       "identify: give each dump's lines as MAME writes a ROM (ROM_REGION and ROM_LOAD; the software list's rom "
       "element), marked a bad dump where the notes say the read is not sound"},
      {"--partial", "--partial", Number, "N",
       "erase: leave N of the bits the chip held, drawn at random (seeded with --seed), as an erase short of its "
       "time does"},
      {"-n,--dry-run", "--dry-run", None, "",
       "write: read the chip as write does and say what it would program or why it would refuse, without a pulse"},
      {"--map", "--map", File, "FILE",
       "draw the chip as an SVG grid, each location coloured by what the run found: the pulses it needed (write; "
       "the bits it holds that the image lacks, refused or dry), bits that changed between passes (read), that "
       "differ or changed (verify), still programmed (blank)"},
  };
  return rows;
}

const OptionRow* optionNamed(std::string_view name) {
  for (const OptionRow& row : optionRows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string commandList(const CommandRows& commands, std::string_view program) {
  std::vector<std::string_view> words;
  for (const CommandRow& row : commands) {
    if (hasCommand(row, program)) words.push_back(row.word);
  }
  return wordList(words, "and");
}

}  // namespace prog48
