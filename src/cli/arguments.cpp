// parseArguments: CLI11 does the parsing; the ranges and which option goes
// with which command are checked here, so every refusal is one line.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/nearest_word.h"
#include "image/image_formats.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/report.h"
#include "system/shown_text.h"
#include "system/word_list.h"

namespace prog48 {

namespace {

struct Refused {
  std::string reason;
  bool withUsage = true;  // false where the command line itself is right
};

// "usage: prog48 read|write|verify FILE [options] | prog48 blank [options] | prog48 ports | prog48 --help":
// the program's commands, grouped by what follows their word.
std::string usageLine(const std::string& program, const CommandRows& commands) {
  std::vector<std::pair<std::string, std::string>> forms;  // the words, and what follows them
  for (const CommandRow& row : commands) {
    if (!hasCommand(row, program)) continue;
    const std::string after = std::string(row.files == Files::Several ? " FILE..."
                                          : row.files == Files::One   ? " FILE"
                                                                      : "") +
                              (row.options.empty() ? "" : " [options]");
    const auto same = std::find_if(forms.begin(), forms.end(), [&](const auto& form) { return form.second == after; });
    if (same == forms.end()) {
      forms.emplace_back(std::string(row.word), after);
    } else {
      same->first += "|" + std::string(row.word);
    }
  }
  std::string line = "usage:";
  for (const auto& [words, after] : forms) line += " " + program + " " + words + after + " |";
  return line + " " + program + " --help\n";
}

// What FILE - stands for with command.
std::string standardStreamOf(const CommandRow& command) {
  return std::string("standard ") + (command.fileUse == FileUse::Written ? "output" : "input");
}

// "-0" is zero; any other number after a minus is refused as negative.
std::uint64_t numberOf(const std::string& option, const std::string& text) {
  const OptionNumber number = optionNumber(option, text);
  if (number.failed()) throw Refused{number.message};
  return number.value;
}

// One command's help: its line, its usage and the options it takes.
// needed: the options it cannot do without (" --chip-file FILE").
std::string commandHelp(const std::string& program, CLI::App& app, CLI::App& sub, const CommandRow& command,
                        const std::vector<std::string>& names, const std::string& needed) {
  const std::string name = sub.get_name();
  const std::string files = command.files == Files::Several ? " FILE..." : takesFile(&command) ? " FILE" : "";
  std::string text = program + " " + name + ": " + sub.get_description() + "\nusage: " + program + " " + name + files +
                     needed + " [options]\n";
  if (command.files == Files::Several) {
    text += "  FILE...: the dumps (files, folders of them or zips), - for " + standardStreamOf(command) + "\n";
  } else if (takesFile(&command)) {
    text += "  FILE: the image, - for " + standardStreamOf(command) + "\n";
  }
  text += "Options:\n";
  for (const std::string& n : names) {
    const CLI::Option* o = app.get_option_no_throw(n);
    if (!o) continue;
    std::string left = "  " + o->get_name(false, true) + (o->get_type_name().empty() ? "" : " " + o->get_type_name());
    if (left.size() < 28) left.resize(28, ' ');
    text += left + " " + o->get_description() + "\n";
  }
  text += "  -h,--help                  this text\n";
  std::string statuses;
  for (const CommandExitMeaning& row : COMMAND_EXIT_MEANINGS) {
    if (row.command != name) continue;
    statuses += (statuses.empty() ? "" : "; ") + std::to_string(row.status) + " " + std::string(row.meaning);
  }
  if (!statuses.empty()) text += "Exit status: " + statuses + "; any other as " + program + " --help lists it.\n";
  return text;
}

}  // namespace

std::optional<std::uint32_t> parseCommandNumber(const std::string& text) {
  const auto value = numberValue(text);
  if (!value || *value >= PAST_32_BITS) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

namespace {

// The parser and where it puts what it reads: the options stand on the main
// parser, so that they may come before or after the command.
struct Parser {
  CLI::App app;
  std::string program;
  // The command line's own options (optionRows), by name: their values, flags and CLI11 options.
  std::map<std::string_view, std::string> values;
  std::map<std::string_view, bool> flags;
  std::map<std::string_view, CLI::Option*> own;
  std::map<std::string_view, std::vector<std::string>> repeated;  // the values of an option given once a value
  std::string port, file;
  std::vector<std::string> files;  // a command of several files
  CLI::Option* portOption = nullptr;
  // Where the values of the port backends' own options go, by option.
  std::map<std::string, std::string> backendValues;
  // The port's options a command that drives it takes, those ports takes, and those erase takes.
  std::vector<std::string> portNames, surveyNames, chipOptionNames;
  std::vector<std::string> programmingNames;  // the port's options a command that programs takes
  std::vector<std::string> programsNone;      // and those it does not, as no part they are for is programmed
  std::string chipNeeds;  // what erase cannot do without, as its usage line names it: " --chip-file FILE"
  // Each command, and the options it takes (its help lists them).
  std::vector<std::tuple<CLI::App*, const CommandRow*, std::vector<std::string>>> commands;

  const std::string& value(std::string_view name) const {
    static const std::string none;
    const auto it = values.find(name);
    return it == values.end() ? none : it->second;
  }
  bool flag(std::string_view name) const { return flags.contains(name) && flags.at(name); }
  bool given(std::string_view name) const { return own.contains(name) && own.at(name)->count() > 0; }
  Parser(const std::string& program, const CommandRows& rows, const PortBackends& backends);
};

// What the rows say of themselves, the first row that says it.
std::string firstSaid(const PortBackends& backends, std::string (PortBackend::*said)() const) {
  for (const PortBackend* row : backends.rows) {
    if (std::string text = (row->*said)(); !text.empty()) return text;
  }
  return "";
}

// What the rows say, each text once, joined in the rows' order ("for an
// adapter on the PC parallel port, or ..."), so no row's reach is hidden.
std::string allSaid(const PortBackends& backends, std::string (PortBackend::*said)() const) {
  std::string all;
  for (const PortBackend* row : backends.rows) {
    const std::string text = (row->*said)();
    if (!text.empty() && all.find(text) == std::string::npos) all += (all.empty() ? "" : ", ") + text;
  }
  return all;
}

// The --port forms the rows take, each once, in the rows' order.
std::vector<PortForm> portForms(const PortBackends& backends) {
  std::vector<PortForm> forms;
  for (const PortBackend* row : backends.rows) {
    for (const PortForm& form : row->portForms()) {
      if (std::none_of(forms.begin(), forms.end(),
                       [&](const PortForm& f) { return std::string(f.word) == form.word; })) {
        forms.push_back(form);
      }
    }
  }
  return forms;
}

// The forms' examples: "a ppdev device (/dev/parport1) or a base address (0xd010)".
std::string formExamples(const std::vector<PortForm>& forms) {
  std::string text;
  for (std::size_t i = 0; i < forms.size(); ++i) text += (i == 0 ? "" : " or ") + std::string(forms[i].example);
  return text;
}

std::string footer(const std::string& program, const PortBackends& backends) {
  std::vector<int> own;
  for (const PortBackend* row : backends.rows) {
    for (const int status : row->ownStatuses()) own.push_back(status);
  }
  std::string statuses;
  for (const ExitStatusRow& row : COMMAND_EXIT_STATUSES) {
    if (row.simulatorOnly && std::find(own.begin(), own.end(), row.status) == own.end()) continue;
    statuses += (statuses.empty() ? "" : "; ") + std::to_string(row.status) + " " + std::string(row.meaning);
  }
  return "Without a command: the interactive menu. Numbers: decimal, 0x hex or $ hex. "
         "FILE - is standard input or output; after -- every word is a file (the command goes before it).\nExit "
         "status: " +
         statuses + "." +
         (portForms(backends).empty()
              ? std::string()
              : "\nThe port: --port, else " + std::string(backends.variable) + ", else " +
                    firstSaid(backends, &PortBackend::defaultPort) + "; " + program + " ports lists them.");
}

// "Intel 8748/8749 EPROM programmer and 8048/8049/8050 mask-ROM reader, and
// UPI-41 8041A/.../8742AH reader ...": the chips of the table that program,
// the others by line, and what the port's rows reach.
std::string description(const PortBackends& backends) {
  std::string eproms, maskRoms, others;
  for (const ChipLineRow& line : CHIP_LINES) {
    std::string readOnly;
    for (const Chip& c : CHIPS) {
      if (c.line != line.line) continue;
      std::string& names = c.programs()                                                  ? eproms
                           : c.kind == ChipKind::MaskRom && line.line == ChipLine::Mcs48 ? maskRoms
                                                                                         : readOnly;
      names += (names.empty() ? "" : "/") + std::string(c.name);
    }
    if (!readOnly.empty()) others += ", and " + std::string(line.name) + " " + readOnly + " reader";
  }
  return "Intel " + eproms + " EPROM programmer" + (maskRoms.empty() ? "" : " and " + maskRoms + " mask-ROM reader") +
         others + " " + allSaid(backends, &PortBackend::reaches) + ".";
}

Parser::Parser(const std::string& program, const CommandRows& rows, const PortBackends& backends)
    : app(description(backends), program), program(program) {
  app.set_version_flag("-V,--version", program + " " + PROG48_VERSION);
  app.footer(footer(program, backends));
  values["--chip"] = std::string(DEFAULT_CHIP.name);
  for (const OptionRow& o : optionRows()) {
    const std::string names(o.names);
    own[o.name] = o.value == OptionValue::None ? app.add_flag(names, flags[o.name], o.help)
                  : o.repeated                 ? app.add_option(names, repeated[o.name], o.help)
                                     ->type_name(o.typeName)
                                     ->expected(1)
                                     ->allow_extra_args(false)
                                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                               : app.add_option(names, values[o.name], o.help)->type_name(o.typeName);
  }
  if (const auto forms = portForms(backends); !forms.empty()) {
    std::string type;
    for (const PortForm& form : forms) type += (type.empty() ? "" : "|") + std::string(form.word);
    portOption =
        app.add_option("--port", port,
                       "the port: " + formExamples(forms) + "; without it " + std::string(backends.variable) +
                           ", else " + firstSaid(backends, &PortBackend::defaultPort) + " (see: " + program + " ports)")
            ->type_name(type);
  }
  // The rows' own options; `ports` takes those that say so.
  if (portOption) portNames = surveyNames = programmingNames = {"--port"};
  for (const PortBackend* row : backends.rows) {
    for (const BackendOption& o : row->options()) {
      if (o.value) {
        app.add_option(o.name, backendValues[o.name], o.help)->type_name(o.value);
      } else {
        app.add_flag(o.name, o.help);
      }
      portNames.push_back(o.name);
      (o.programsNone ? programsNone : programmingNames).push_back(o.name);
      if (o.withPorts) surveyNames.push_back(o.name);
      if (o.withChip) chipOptionNames.push_back(o.name);
      if (o.neededByChip) chipNeeds += " " + std::string(o.name) + (o.value ? " " + std::string(o.value) : "");
    }
  }
  app.require_subcommand(0, 1);

  for (const CommandRow& row : rows) {
    if (!hasCommand(row, program)) continue;
    std::vector<std::string> options(row.options.begin(), row.options.end());
    if (row.port != PortUse::None) {
      const auto& port = row.port == PortUse::Names        ? surveyNames
                         : row.port == PortUse::Chip       ? chipOptionNames
                         : row.needs == ChipNeed::Programs ? programmingNames
                                                           : portNames;
      options.insert(options.end(), port.begin(), port.end());
    }
    const std::string help = row.help.empty() ? firstSaid(backends, &PortBackend::surveyHelp) : std::string(row.help);
    CLI::App* sub = app.add_subcommand(std::string(row.word), help)->fallthrough();
    if (row.files == Files::One) {
      sub->add_option("FILE", file, "the image file, - for standard input or output")->required()->type_name("");
    } else if (row.files == Files::Several) {
      sub->add_option("FILE", files, "the files")->required()->expected(1, -1)->type_name("");
    }
    commands.emplace_back(sub, &row, std::move(options));
  }
}

const CommandRow* chosenCommand(const Parser& p) {
  for (const auto& [sub, command, options] : p.commands) {
    if (sub->parsed()) return command;
  }
  return nullptr;
}

// The options command takes (null: the menu, which takes the trace and the port's).
std::vector<std::string> optionsOf(const Parser& p, const CommandRow* command) {
  for (const auto& [sub, row, options] : p.commands) {
    if (row == command) return options;
  }
  std::vector<std::string> menu = {"--trace"};
  menu.insert(menu.end(), p.portNames.begin(), p.portNames.end());
  return menu;
}

// "read, write and verify": the program's commands that take the option.
std::string commandsTaking(const Parser& p, const std::string& option, std::string_view last) {
  std::vector<std::string_view> words;
  for (const auto& [sub, row, options] : p.commands) {
    if (std::find(options.begin(), options.end(), option) != options.end()) words.push_back(row->word);
  }
  return wordList(words, last);
}

// Options that do not go with the command are refused, each with why.
void checkCombinations(const Parser& p, const CommandRow* command) {
  const auto taken = optionsOf(p, command);
  for (const CLI::Option* o : p.app.get_options()) {
    const std::string name = o->get_name();
    if (o->count() == 0 || std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    if (!command) throw Refused{name + " needs a command (" + commandsTaking(p, name, "or") + ")"};
    if (command->port == PortUse::Names) {
      throw Refused{name + " does not go with " + std::string(command->word) + ", which touches no port"};
    }
    const OptionRow* row = optionNamed(name);
    const bool neverProgrammed = command->needs == ChipNeed::Programs &&
                                 std::find(p.programsNone.begin(), p.programsNone.end(), name) != p.programsNone.end();
    throw Refused{name + " goes with " + commandsTaking(p, name, "and") +
                  (row               ? std::string(row->why)
                   : neverProgrammed ? ": " + std::string(command->word) + " programs none of the parts it is for"
                                     : "")};
  }
  if (command && command->files == Files::One && p.file.empty()) {
    throw Refused{"FILE is empty: name a file, or - for " + standardStreamOf(*command)};
  }
  if (p.value("--trace") == "-") throw Refused{"--trace -: the trace is a file, not standard output"};
  if (p.flag("--json") && command && command->fileUse == FileUse::Written && p.file == "-") {
    throw Refused{std::string(command->word) + " - --json: standard output carries the report; name a file"};
  }
  if (p.value("--map") == "-") throw Refused{"--map -: the map is a file, not standard output"};
}

// "; did you mean 8749?" for a value near enough to one of values, else nothing.
std::string meantValue(const std::string& typed, const std::vector<std::string_view>& values) {
  const std::vector<std::string_view> near = nearestWords(typed, values);
  return near.empty() ? "" : "; did you mean " + wordList(near, "or") + "?";
}

// A format named by one of its extensions ("hex", ".s19") means that row's
// word; otherwise the nearest of the words.
std::string meantFormat(const std::string& typed) {
  const std::string_view bare = std::string_view(typed).substr(typed.starts_with('.') ? 1 : 0);
  std::vector<std::string_view> words;
  for (const ImageFormatRow& row : imageFormats()) {
    for (const FormatExtension& e : row.extensions) {
      if (std::equal(bare.begin(), bare.end(), e.name.begin(), e.name.end(),
                     [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; })) {
        return "; did you mean " + std::string(row.option) + "?";
      }
    }
    words.push_back(row.option);
  }
  return meantValue(typed, words);
}

// The chip, the format and the numbers, each checked against the chip's size.
void parseRanges(const Parser& p, Arguments& a) {
  a.chip = chipNamed(p.value("--chip"));
  if (!a.chip)
    throw Refused{"--chip " + p.value("--chip") + ": " + chipNames() + meantValue(p.value("--chip"), chipWords())};
  const ChipNeed needs = a.command ? a.command->needs : ChipNeed::Any;
  if (a.chip->kind == ChipKind::MaskRom && needs != ChipNeed::Any) {
    throw Refused{"the " + std::string(a.chip->name) + " is a mask-ROM part: it can be read, not programmed"};
  }
  if (needs == ChipNeed::Programs && !a.chip->programs()) {
    throw Refused{"the " + std::string(a.chip->name) + " " + std::string(a.chip->readOnlyWhy) +
                  ": it can be read, not programmed"};
  }
  if (p.given("--format")) {
    const ImageFormatRow* row = formatNamed(p.value("--format"));
    if (!row)
      throw Refused{"--format " + p.value("--format") + ": " + formatOptions() + meantFormat(p.value("--format"))};
    a.format = row->id;
  }
  const std::uint32_t locations = a.chip->locations;
  const std::string last = addressText(locations - 1);
  if (p.given("--offset")) {
    const std::uint64_t offset = numberOf("--offset", p.value("--offset"));
    if (offset >= locations)
      throw Refused{"--offset " + p.value("--offset") + ": past the chip's last location, " + last};
    a.offset = static_cast<std::uint32_t>(offset);
    a.offsetGiven = true;
  }
  if (p.given("--start")) {
    a.startGiven = true;
    const std::uint64_t start = numberOf("--start", p.value("--start"));
    if (start >= locations) throw Refused{"--start " + p.value("--start") + ": past the chip's last location, " + last};
    a.start = static_cast<std::uint32_t>(start);
  }
  if (p.given("--count")) {
    const std::uint64_t count = numberOf("--count", p.value("--count"));
    if (count == 0) {
      // A command that writes its file: an empty one could not be read back; blank simply checks nothing.
      const CommandRow* command = chosenCommand(p);
      const bool writesFile = command && takesFile(command) && command->fileUse == FileUse::Written;
      throw Refused{"--count " + p.value("--count") + ": no location to " +
                    (writesFile ? "read (what it wrote could not be read back)" : "check")};
    }
    if (count > locations - a.start) {
      throw Refused{"--count " + p.value("--count") + ": the range runs past the chip's last location, " + last};
    }
    a.count = static_cast<std::uint32_t>(count);
  }
}

// How the command runs: --passes, --no-skip, --dry-run and --partial.
void parseRunChoices(const Parser& p, Arguments& a) {
  if (p.given("--passes")) {
    const std::uint64_t passes = numberOf("--passes", p.value("--passes"));
    if (passes < 1 || passes > unsigned(MOST_PASSES)) {
      throw Refused{"--passes " + p.value("--passes") + ": from 1 to " + std::to_string(MOST_PASSES)};
    }
    a.passes = static_cast<int>(passes);
  }
  a.noSkip = p.flag("--no-skip");
  a.dryRun = p.flag("--dry-run");
  // Bounded by the part in the socket, which only the eraser sees.
  if (p.given("--partial")) a.partial = numberOf("--partial", p.value("--partial"));
}

// --port wins; the variable set but empty is as if unset. The rows say which
// forms they take; the backends' own options go to their rows as given.
void choosePort(const Parser& p, const PortBackends& backends, const char* portVariable, Arguments& a) {
  for (const PortBackend* row : backends.rows) {
    for (const BackendOption& o : row->options()) {
      if (p.app.get_option(o.name)->count() == 0) continue;
      const std::string value = o.value ? p.backendValues.at(o.name) : "";
      a.port.values[o.name] = value;
      if (o.fileRole) a.port.files.emplace_back(value, o.fileRole);
    }
  }
  std::string port = p.port;
  std::string from = "--port";
  if (port.empty() && p.portOption && backends.variable && portVariable && *portVariable) {
    port = portVariable;
    from = backends.variable;
  }
  if (port.empty() && p.portOption && p.portOption->count() > 0) {
    throw Refused{"--port is empty: name " + formExamples(portForms(backends)) +
                  ", or leave --port out for the default"};
  }
  if (port.empty()) return;
  if (std::none_of(backends.rows.begin(), backends.rows.end(),
                   [&](const PortBackend* row) { return row->takesPort(port); })) {
    const auto forms = portForms(backends);
    std::string neither = forms.size() == 1 ? "not " : "neither ";
    for (std::size_t i = 0; i < forms.size(); ++i) neither += (i == 0 ? "" : " nor ") + std::string(forms[i].noun);
    if (from == "--port") throw Refused{shownText("--port " + port) + ": " + neither};
    // The command line is fine: the variable is what to change.
    throw Refused{shownText(from + "=" + port) + ": not a port; " + from + " takes " + formExamples(forms), false};
  }
  a.port.port = port;
  a.port.portFrom = from;
}

// The sibling program's options, named as such rather than as unknown words.
void refuseSiblingOptions(const SiblingOptions& sibling, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return;
    for (const std::string& name : sibling.names) {
      if (arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')) {
        throw Refused{name + " goes with " + sibling.program + ", " + sibling.why};
      }
    }
  }
}

// The words as CLI11 is to see them: "--option=" becomes "--option" and an
// empty word, which CLI11 would otherwise fill with the next word. A flag
// given a value ("--quiet=", "--wait=no") is refused here, in our words.
std::vector<std::string> wordsOf(const Parser& p, int argc, char** argv) {
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    optionsEnded = optionsEnded || word == "--";
    if (const auto equals = word.find('='); !optionsEnded && word.starts_with("--") && equals != std::string::npos) {
      const CLI::Option* o = p.app.get_option_no_throw(word.substr(0, equals));
      if (o && o->get_expected_max() == 0) throw Refused{o->get_name() + " takes no value"};
    }
    if (!optionsEnded && word.starts_with("--") && word.size() > 3 && word.find('=') == word.size() - 1) {
      words.push_back(word.substr(0, word.size() - 1));
      words.emplace_back();
      continue;
    }
    words.push_back(word);
  }
  return words;
}

// Every option that takes a value needs one that is not empty.
void refuseEmptyValues(const Parser& p) {
  for (const CLI::Option* o : p.app.get_options()) {
    if (o->get_type_size() == 0 || o->count() == 0) continue;
    if (o == p.portOption) continue;  // choosePort tells an empty port in its own words
    for (const std::string& value : o->results()) {
      if (value.empty()) throw Refused{o->get_name() + ": an empty value, where " + o->get_type_name() + " is needed"};
    }
  }
}

// "did you mean write?" for a word near enough to the program's commands, else nothing.
std::string meantCommand(const std::string& word, const std::string& program, const CommandRows& rows) {
  std::vector<std::string_view> commands;
  for (const CommandRow& row : rows) {
    if (hasCommand(row, program)) commands.push_back(row.word);
  }
  const std::vector<std::string_view> near = nearestWords(word, commands);
  return near.empty() ? "" : "did you mean " + wordList(near, "or") + "?";
}

// "; did you mean --count?" for an option near enough to one this program
// takes, its dashes aside ("-count" too), else nothing. One letter is no guide.
std::string meantOption(const Parser& p, const std::string& name) {
  const std::string typed = name.substr(std::min(name.find_first_not_of('-'), name.size()));
  if (typed.size() < 2) return "";
  std::vector<std::string> names;
  for (const CLI::Option* o : p.app.get_options()) {
    for (const std::string& long_name : o->get_lnames()) names.push_back(long_name);
  }
  const std::vector<std::string_view> near = nearestWords(typed, {names.begin(), names.end()});
  if (near.empty()) return "";
  std::vector<std::string> dashed;
  for (const std::string_view n : near) dashed.push_back("--" + std::string(n));
  return "; did you mean " + wordList(dashed, "or") + "?";
}

// The words before the first "--" and after it: after it every word is a file,
// whatever it begins with. CLI11's leftover words do not say which side they stood on.
struct SplitWords {
  std::vector<std::string> before, after;
};
SplitWords splitAtEnd(int argc, char** argv) {
  SplitWords split;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--" && !ended) {
      ended = true;
    } else {
      (ended ? split.after : split.before).push_back(word);
    }
  }
  return split;
}

// After "--" every word is a file, a command's word too; the menu takes no
// file, so words there with no command before them are refused.
void refuseFilesOfTheMenu(const std::string& program, const CommandRows& rows, const SplitWords& given) {
  if (given.after.empty()) return;
  for (const CommandRow& row : rows) {
    if (hasCommand(row, program) &&
        std::find(given.before.begin(), given.before.end(), row.word) != given.before.end()) {
      return;
    }
  }
  throw Refused{shownText(given.after.front()) +
                ": a file, as every word after -- is, and the menu takes no FILE; the command goes before -- (" +
                program + " read -- FILE)"};
}

// A word no option or command took, told as what it is: an option of the
// other program, an unknown option or command, or a file too many.
std::string unexpectedWord(const Parser& p, const std::string& program, const CommandRows& rows,
                           const std::vector<std::string>& words, const SplitWords& given) {
  const CommandRow* command = chosenCommand(p);
  const auto afterEnd = [&given](const std::string& w) {
    const auto has = [&w](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), w) != v.end(); };
    return has(given.after) && !has(given.before);
  };
  std::string word;
  bool option = false;
  for (const std::string& w : words) {
    if (w == "--") continue;  // CLI11 may leave the mark itself among the words
    if (w.starts_with("-") && !afterEnd(w)) {
      word = w;
      option = true;
    } else if (word.empty()) {
      word = w;
    }
  }
  const std::string name = word.substr(0, word.find('='));
  if (option) return name + ": no such option (" + program + " --help lists them)" + meantOption(p, name);
  if (!command) {
    for (const CommandRow& row : rows) {
      if (row.word == word && !hasCommand(row, program)) {
        return word + " is " + row.program + "'s command: " + std::string(row.elsewhere);
      }
    }
    const std::string meant = meantCommand(word, program, rows);
    return word + ": no such command; " + (meant.empty() ? "the" : meant + " The") + " commands are " +
           commandList(rows, program);
  }
  return word + ": " + std::string(command->word) + (takesFile(command) ? " takes one FILE" : " takes no FILE");
}

}  // namespace

ParsedArguments parseArguments(const char* programName, const CommandRows& commands, const PortBackends& backends,
                               int argc, char** argv, const char* portVariable) {
  const std::string program = programName;
  Parser p(program, commands, backends);
  ParsedArguments parsed;
  try {
    try {
      refuseSiblingOptions(backends.sibling, argc, argv);
      refuseFilesOfTheMenu(program, commands, splitAtEnd(argc, argv));
      std::vector<std::string> words = wordsOf(p, argc, argv);
      std::reverse(words.begin(), words.end());
      p.app.parse(words);
    } catch (const CLI::ExtrasError&) {
      refuseEmptyValues(p);  // the word after an empty "--option=" is an extra word; the empty value is the fault
      throw Refused{unexpectedWord(p, program, commands, p.app.remaining(true), splitAtEnd(argc, argv))};
    } catch (const CLI::CallForHelp& e) {
      for (const auto& [sub, command, options] : p.commands) {
        if (sub->parsed()) {
          parsed.out =
              commandHelp(program, p.app, *sub, *command, options, command->port == PortUse::Chip ? p.chipNeeds : "");
          return parsed;
        }
      }
      std::ostringstream out, err;
      parsed.status = p.app.exit(e, out, err);
      parsed.out = out.str();
      return parsed;
    } catch (const CLI::CallForVersion& e) {
      std::ostringstream out, err;
      parsed.status = p.app.exit(e, out, err);
      parsed.out = out.str();
      return parsed;
    } catch (const CLI::RequiredError& e) {
      // An unknown option ("read --bogus") is the fault to tell, not the FILE missing beside it.
      if (const std::vector<std::string> extra = p.app.remaining(true);
          std::any_of(extra.begin(), extra.end(), [](const std::string& w) { return w.starts_with("-"); })) {
        throw Refused{unexpectedWord(p, program, commands, extra, splitAtEnd(argc, argv))};
      }
      const CommandRow* command = chosenCommand(p);
      if (!command) throw Refused{e.what()};
      if (command->files == Files::Several)
        throw Refused{std::string(command->word) + " needs dumps: name files, folders of them or zips, or - for " +
                      standardStreamOf(*command)};
      throw Refused{std::string(command->word) + " needs a FILE: name a file, or - for " + standardStreamOf(*command)};
    } catch (const CLI::ArgumentMismatch& e) {
      // "--start: 1 required N missing": an option last on the line without its value;
      // "--start: At Most 1 required but received 2": one given twice.
      const std::string what = e.what();
      const CLI::Option* o = p.app.get_option_no_throw(what.substr(0, what.find(':')));
      if (o && what.find("At Most") != std::string::npos) throw Refused{o->get_name() + " given more than once"};
      throw Refused{o ? o->get_name() + " needs " + o->get_type_name() + " after it" : what};
    } catch (const CLI::ParseError& e) {
      throw Refused{e.what()};
    }
    refuseEmptyValues(p);
    Arguments a;
    a.usage = usageLine(program, commands);
    a.command = chosenCommand(p);
    checkCombinations(p, a.command);
    a.file = p.file;
    a.files = p.files;
    if (p.repeated.contains("--dat")) a.lists = p.repeated.at("--dat");
    if (p.repeated.contains("--roms")) a.roms = p.repeated.at("--roms");
    a.noCache = p.flag("--no-cache");
    a.mame = p.flag("--mame");
    a.quiet = p.flag("--quiet");
    a.verbose = p.flag("--verbose");
    if (a.quiet && a.verbose) throw Refused{"--verbose and --quiet: one says more, the other less; choose one"};
    a.json = p.flag("--json");
    a.trace = p.value("--trace");
    a.map = p.value("--map");
    // A dry run holds the chip file shared, as a read does: it never pulses.
    a.port.chipWrites = !a.command || (a.command->chip == ChipUse::Writes && !p.flag("--dry-run"));
    parseRanges(p, a);
    a.port.chip = a.chip->name;
    parseRunChoices(p, a);
    choosePort(p, backends, portVariable, a);
    for (PortBackend* row : backends.rows) {
      if (const Failure refusal = row->configure(a.port); refusal.failed()) throw Refused{refusal.message};
      if (a.eraseCommand.empty()) a.eraseCommand = row->eraseCommand(a.port);
    }
    parsed.run = a;
  } catch (const Refused& refused) {
    parsed.status = EXIT_USAGE;
    parsed.message = refused.reason;
    if (refused.withUsage) parsed.usage = usageLine(program, commands);
  }
  return parsed;
}

void reportFailure(const Arguments& args, const Failure& failure) {
  report::error(failure.message);
  if (failure.status == EXIT_USAGE) report::note(args.usage, report::Shown::Always);
}

namespace {

void addWord(std::string& words, std::string_view word) {
  if (!words.empty()) words += ' ';
  words += word;
}

// What the completion offers for the value of the command line's own option o.
void outlineValue(const OptionRow& o, OutlineOption& outlined) {
  outlined.file = o.value == OptionValue::File;
  if (o.value == OptionValue::ChipName) {
    for (const Chip& c : CHIPS) {
      addWord(outlined.words, c.name);
      if (!c.shortName.empty()) addWord(outlined.words, c.shortName);
    }
  } else if (o.value == OptionValue::FormatName) {
    for (const ImageFormatRow& f : imageFormats()) addWord(outlined.words, f.option);
  }
}

// Every name of the option named name: "-q" and "--quiet".
std::vector<std::string> namesOf(const CLI::App& app, const std::string& name) {
  std::vector<std::string> names;
  if (const CLI::Option* o = app.get_option_no_throw(name)) {
    for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

}  // namespace

CommandLineOutline outlineCommandLine(const char* programName, const CommandRows& commands,
                                      const PortBackends& backends) {
  const std::string program = programName;
  Parser p(program, commands, backends);
  CommandLineOutline outline;
  for (const CLI::Option* o : p.app.get_options()) {
    OutlineOption outlined;
    outlined.names = namesOf(p.app, o->get_name());
    outlined.help = o->get_description();
    if (const OptionRow* row = optionNamed(o->get_name())) {
      outlined.takesValue = row->value != OptionValue::None;
      outlineValue(*row, outlined);
    }
    if (o == p.portOption) {
      outlined.takesValue = true;
      for (const PortForm& form : portForms(backends)) {
        if (*form.offered) addWord(outlined.words, form.offered);
      }
    }
    for (const PortBackend* row : backends.rows) {
      for (const BackendOption& b : row->options()) {
        if (o->get_name() != b.name) continue;
        outlined.takesValue = b.value != nullptr;
        outlined.file = b.fileRole != nullptr;
      }
    }
    outline.first.insert(outline.first.end(), outlined.names.begin(), outlined.names.end());
    outline.options.push_back(std::move(outlined));
  }
  for (const auto& [sub, command, options] : p.commands) {
    OutlineCommand outlined{std::string(command->word), takesFile(command), {}, sub->get_description()};
    for (const std::string& name : options) {
      const auto names = namesOf(p.app, name);
      outlined.options.insert(outlined.options.end(), names.begin(), names.end());
    }
    outlined.options.insert(outlined.options.end(), {"-h", "--help"});
    outline.commands.push_back(std::move(outlined));
  }
  return outline;
}

}  // namespace prog48
