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

#include "cli/image_formats.h"
#include "system/hex_text.h"
#include "system/shown_text.h"
#include "system/exit_status.h"

namespace prog48 {

namespace {

struct Refused {
  std::string reason;
};

std::string usageLine(const std::string& program) {
  return "usage: " + program + " read|write|verify FILE [options] | " + program + " blank [options] | " + program +
         " ports | " + program + " --help\n";
}

// What FILE - stands for with command.
std::string standardStreamOf(Command command) {
  return std::string("standard ") + (command == Command::Read ? "output" : "input");
}

// "-0" is zero; any other number after a minus is refused as negative.
std::uint64_t numberOf(const std::string& option, const std::string& text) {
  const OptionNumber number = optionNumber(option, text);
  if (number.failed()) throw Refused{number.message};
  return number.value;
}

// One command's help: its line, its usage and the options it takes.
std::string commandHelp(const std::string& program, CLI::App& app, CLI::App& sub, Command command,
                        const std::vector<std::string>& names) {
  const std::string name = sub.get_name();
  std::string text = program + " " + name + ": " + sub.get_description() + "\nusage: " + program + " " + name +
                     (takesFile(command) ? " FILE" : "") + " [options]\n";
  if (takesFile(command)) {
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
  return text;
}

}  // namespace

const char* commandName(Command command) {
  for (const CommandName& c : COMMANDS) {
    if (c.command == command) return c.name;
  }
  return "";
}

std::string commandList() {
  std::string list;
  for (std::size_t i = 0; i < std::size(COMMANDS); ++i) {
    list += (i == 0 ? "" : i + 1 == std::size(COMMANDS) ? " and " : ", ") + std::string(COMMANDS[i].name);
  }
  return list;
}

std::string addressText(std::uint32_t address) { return hexText(address, 3); }

std::string byteText(int value) { return hexText(static_cast<std::uint32_t>(value), 2); }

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
  std::string start, count, offset, format, chip{DEFAULT_CHIP.name}, trace, port, file;
  std::string passes;
  bool quiet = false, noSkip = false;
  CLI::Option *startOption, *offsetOption, *countOption, *formatOption, *chipOption, *quietOption, *traceOption;
  CLI::Option *passesOption, *noSkipOption;
  CLI::Option* portOption = nullptr;
  // Where the values of the port backends' own options go, by option.
  std::map<std::string, std::string> backendValues;
  // Each command, and the options it takes (its help lists them).
  std::vector<std::tuple<CLI::App*, Command, std::vector<std::string>>> commands;

  Parser(const std::string& program, const PortBackends& backends);
};

// What the rows say of themselves, the first row that says it.
std::string firstSaid(const PortBackends& backends, std::string (PortBackend::*said)() const) {
  for (const PortBackend* row : backends.rows) {
    if (std::string text = (row->*said)(); !text.empty()) return text;
  }
  return "";
}

// The --port forms the rows take, each once, in the rows' order.
std::vector<PortForm> portForms(const PortBackends& backends) {
  std::vector<PortForm> forms;
  for (const PortBackend* row : backends.rows) {
    for (const PortForm& form : row->portForms()) {
      if (std::none_of(forms.begin(), forms.end(), [&](const PortForm& f) { return std::string(f.word) == form.word; })) {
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
         "FILE - is standard input or output.\nExit status: " + statuses + "." +
         (portForms(backends).empty() ? std::string()
                                      : "\nThe port: --port, else " + std::string(backends.variable) + ", else " +
                                            firstSaid(backends, &PortBackend::defaultPort) + "; " + program +
                                            " ports lists them.");
}

// "Intel 8748/8749 EPROM programmer ...": the chips of the table, and what the
// port's rows reach.
std::string description(const PortBackends& backends) {
  std::string names;
  for (const Chip& c : CHIPS) names += (names.empty() ? "" : "/") + std::string(c.name);
  return "Intel " + names + " EPROM programmer " + firstSaid(backends, &PortBackend::reaches) + ".";
}

Parser::Parser(const std::string& program, const PortBackends& backends) : app(description(backends), program) {
  app.set_version_flag("-V,--version", program + " " + PROG48_VERSION);
  app.footer(footer(program, backends));
  startOption =
      app.add_option("--start", start, "first chip location (default 0); for write and verify, of a raw image only")
          ->type_name("N");
  offsetOption =
      app.add_option("--offset", offset, "write, verify: shift a HEX or S-record image's addresses by N")->type_name("N");
  countOption = app.add_option("--count", count, "how many locations (default: to the chip's last)")->type_name("N");
  formatOption =
      app.add_option("--format", format, formatOptions() + " (default: from the extension, else the content)")->type_name("F");
  std::string chipHelp, chipTypes;
  for (const Chip& c : CHIPS) {
    chipHelp += (chipHelp.empty() ? "" : ", ") + std::string(c.name) + " (" + std::to_string(c.locations) +
                " locations" + (&c == &DEFAULT_CHIP ? ", the default)" : ")");
    chipTypes += (chipTypes.empty() ? "" : "|") + std::string(c.name);
  }
  chipOption = app.add_option("--chip", chip, "the chip: " + chipHelp)->type_name(chipTypes);
  quietOption = app.add_flag("-q,--quiet", quiet, "show only errors");
  traceOption =
      app.add_option("--trace", trace, "write every port access as a VCD file of the connector's pins")->type_name("FILE");
  passesOption = app.add_option("--passes", passes,
                                "read, verify: read the range N times over (1 to 16, default 2); locations that "
                                "differ between passes are unstable")
                     ->type_name("N");
  noSkipOption = app.add_flag("--no-skip", noSkip, "write: pulse also the locations that already hold their byte");
  if (const auto forms = portForms(backends); !forms.empty()) {
    std::string type;
    for (const PortForm& form : forms) type += (type.empty() ? "" : "|") + std::string(form.word);
    portOption = app.add_option("--port", port,
                                "the port: " + formExamples(forms) + "; without it " + std::string(backends.variable) +
                                    ", else " + firstSaid(backends, &PortBackend::defaultPort) + " (see: " + program +
                                    " ports)")
                     ->type_name(type);
  }
  // The rows' own options; `ports` takes those that say so.
  std::vector<std::string> portNames, surveyNames;
  if (portOption) portNames = surveyNames = {"--port"};
  for (const PortBackend* row : backends.rows) {
    for (const BackendOption& o : row->options()) {
      if (o.value) {
        app.add_option(o.name, backendValues[o.name], o.help)->type_name(o.value);
      } else {
        app.add_flag(o.name, o.help);
      }
      portNames.push_back(o.name);
      if (o.withPorts) surveyNames.push_back(o.name);
    }
  }
  app.require_subcommand(0, 1);

  const auto add = [&](Command command, const std::string& what, std::vector<std::string> options) {
    const char* name = commandName(command);
    const auto& own = command == Command::Ports ? surveyNames : portNames;
    options.insert(options.end(), own.begin(), own.end());
    CLI::App* sub = app.add_subcommand(name, what)->fallthrough();
    if (takesFile(command)) {
      sub->add_option("FILE", file, "the image file, - for standard input or output")->required()->type_name("");
    }
    commands.emplace_back(sub, command, std::move(options));
  };
  add(Command::Read, "read locations into an image file",
      {"--start", "--count", "--format", "--passes", "--chip", "--quiet", "--trace"});
  add(Command::Write, "program an image into the chip, skipping what is already there",
      {"--start", "--offset", "--format", "--no-skip", "--chip", "--quiet", "--trace"});
  add(Command::Verify, "compare the chip with an image",
      {"--start", "--offset", "--format", "--passes", "--chip", "--quiet", "--trace"});
  add(Command::Blank, "check that locations are erased (read 00)",
      {"--start", "--count", "--chip", "--quiet", "--trace"});
  add(Command::Ports, firstSaid(backends, &PortBackend::surveyHelp), {});
}

Command chosenCommand(const Parser& p) {
  for (const auto& [sub, command, options] : p.commands) {
    if (sub->parsed()) return command;
  }
  return Command::Menu;
}

// Options that do not go with the command are refused, each with why.
void checkCombinations(const Parser& p, Command command) {
  if (command == Command::Menu) {
    for (const CLI::Option* o : {p.startOption, p.countOption, p.formatOption, p.chipOption, p.quietOption}) {
      if (o->count() > 0) throw Refused{o->get_name() + " needs a command (read, write, verify or blank)"};
    }
  }
  if (command == Command::Ports) {
    for (const CLI::Option* o : {p.startOption, p.countOption, p.formatOption, p.chipOption, p.traceOption}) {
      if (o->count() > 0) throw Refused{o->get_name() + " does not go with ports, which touches no port"};
    }
  }
  if (p.countOption->count() > 0 && (command == Command::Write || command == Command::Verify)) {
    throw Refused{"--count goes with read and blank; write and verify take the image's own length"};
  }
  if (p.offsetOption->count() > 0 && command != Command::Write && command != Command::Verify) {
    throw Refused{"--offset goes with write and verify (of a HEX or S-record image)"};
  }
  if (takesFile(command) && p.file.empty()) {
    throw Refused{"FILE is empty: name a file, or - for " + standardStreamOf(command)};
  }
  if (p.formatOption->count() > 0 && command == Command::Blank) throw Refused{"--format goes with a file"};
  if (p.passesOption->count() > 0 && command != Command::Read && command != Command::Verify) {
    throw Refused{"--passes goes with read and verify (write reads its result back in two passes)"};
  }
  if (p.noSkipOption->count() > 0 && command != Command::Write) throw Refused{"--no-skip goes with write"};
  if (p.trace == "-") throw Refused{"--trace -: the trace is a file, not standard output"};
}

// The chip, the format and the numbers, each checked against the chip's size.
void parseRanges(const Parser& p, Arguments& a) {
  a.chip = chipNamed(p.chip);
  if (!a.chip) throw Refused{"--chip " + p.chip + ": " + chipNames()};
  if (p.formatOption->count() > 0) {
    const ImageFormatRow* row = formatNamed(p.format);
    if (!row) throw Refused{"--format " + p.format + ": " + formatOptions()};
    a.format = row->id;
  }
  const std::uint32_t locations = a.chip->locations;
  const std::string last = addressText(locations - 1);
  if (p.offsetOption->count() > 0) {
    const std::uint64_t offset = numberOf("--offset", p.offset);
    if (offset >= locations) throw Refused{"--offset " + p.offset + ": past the chip's last location, " + last};
    a.offset = static_cast<std::uint32_t>(offset);
    a.offsetGiven = true;
  }
  if (p.startOption->count() > 0) {
    a.startGiven = true;
    const std::uint64_t start = numberOf("--start", p.start);
    if (start >= locations) throw Refused{"--start " + p.start + ": past the chip's last location, " + last};
    a.start = static_cast<std::uint32_t>(start);
  }
  if (p.countOption->count() > 0) {
    const std::uint64_t count = numberOf("--count", p.count);
    if (count == 0) throw Refused{"--count " + p.count + ": no location to read (what it wrote could not be read back)"};
    if (count > locations - a.start) {
      throw Refused{"--count " + p.count + ": the range runs past the chip's last location, " + last};
    }
    a.count = static_cast<std::uint32_t>(count);
  }
}

// --passes and --no-skip.
void parseTesting(const Parser& p, Arguments& a) {
  if (p.passesOption->count() > 0) {
    const std::uint64_t passes = numberOf("--passes", p.passes);
    if (passes < 1 || passes > unsigned(MOST_PASSES)) {
      throw Refused{"--passes " + p.passes + ": from 1 to " + std::to_string(MOST_PASSES)};
    }
    a.passes = static_cast<int>(passes);
  }
  a.noSkip = p.noSkip;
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
    throw Refused{"--port is empty: name " + formExamples(portForms(backends)) + ", or leave --port out for the default"};
  }
  if (port.empty()) return;
  if (std::none_of(backends.rows.begin(), backends.rows.end(), [&](const PortBackend* row) { return row->takesPort(port); })) {
    const auto forms = portForms(backends);
    std::string neither = forms.size() == 1 ? "not " : "neither ";
    for (std::size_t i = 0; i < forms.size(); ++i) neither += (i == 0 ? "" : " nor ") + std::string(forms[i].noun);
    throw Refused{shownText(from == "--port" ? "--port " + port : from + "=" + port) + ": " + neither};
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
// empty word, which CLI11 would otherwise fill with the next word.
std::vector<std::string> wordsOf(int argc, char** argv) {
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    optionsEnded = optionsEnded || word == "--";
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

// A word no option or command took, told as what it is: an option of the
// other program, an unknown option or command, or a file too many.
std::string unexpectedWord(const Parser& p, const std::string& program, const std::vector<std::string>& words) {
  const Command command = chosenCommand(p);
  std::string word = words.front();
  for (const std::string& w : words) {
    if (w.starts_with("-")) word = w;
  }
  const std::string name = word.substr(0, word.find('='));
  if (word.starts_with("-")) return name + ": no such option (" + program + " --help lists them)";
  if (command == Command::Menu) return word + ": no such command; the commands are " + commandList();
  return word + ": " + commandName(command) + (takesFile(command) ? " takes one FILE" : " takes no FILE");
}

}  // namespace

ParsedArguments parseArguments(const char* programName, const PortBackends& backends, int argc, char** argv,
                               const char* portVariable) {
  const std::string program = programName;
  Parser p(program, backends);
  ParsedArguments parsed;
  try {
    try {
      refuseSiblingOptions(backends.sibling, argc, argv);
      std::vector<std::string> words = wordsOf(argc, argv);
      std::reverse(words.begin(), words.end());
      p.app.parse(words);
    } catch (const CLI::ExtrasError&) {
      refuseEmptyValues(p);  // the word after an empty "--option=" is an extra word; the empty value is the fault
      throw Refused{unexpectedWord(p, program, p.app.remaining(true))};
    } catch (const CLI::CallForHelp& e) {
      for (const auto& [sub, command, options] : p.commands) {
        if (sub->parsed()) {
          parsed.out = commandHelp(program, p.app, *sub, command, options);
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
    } catch (const CLI::RequiredError&) {
      const Command command = chosenCommand(p);
      throw Refused{std::string(commandName(command)) + " needs a FILE: name a file, or - for " +
                    standardStreamOf(command)};
    } catch (const CLI::ArgumentMismatch& e) {
      // "--start: 1 required N missing": an option last on the line without its value.
      const std::string what = e.what();
      const CLI::Option* o = p.app.get_option_no_throw(what.substr(0, what.find(':')));
      throw Refused{o ? o->get_name() + " needs " + o->get_type_name() + " after it" : what};
    } catch (const CLI::ParseError& e) {
      throw Refused{e.what()};
    }
    refuseEmptyValues(p);
    Arguments a;
    a.command = chosenCommand(p);
    checkCombinations(p, a.command);
    a.file = p.file;
    a.quiet = p.quiet;
    a.trace = p.trace;
    a.port.chipWrites = a.command == Command::Menu || a.command == Command::Write;
    parseRanges(p, a);
    parseTesting(p, a);
    choosePort(p, backends, portVariable, a);
    for (PortBackend* row : backends.rows) {
      if (const Failure refusal = row->configure(a.port); refusal.failed()) throw Refused{refusal.message};
    }
    parsed.run = a;
  } catch (const Refused& refused) {
    parsed.status = EXIT_USAGE;
    parsed.err = program + ": " + refused.reason + "\n" + usageLine(program);
  }
  return parsed;
}

}  // namespace prog48
