// parseArguments: CLI11 does the parsing; the ranges and which option goes
// with which command are checked here, so every refusal is one line.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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

// Any value past 32 bits is held as this one, so that a number too large gets
// its option's own range message rather than "not a number".
constexpr std::uint64_t PAST_32_BITS = 0x1'0000'0000;

std::optional<std::uint64_t> numberValue(const std::string& text) {
  std::string digits = text;
  int radix = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.erase(0, 2);
    radix = 16;
  } else if (digits.starts_with("$")) {
    digits.erase(0, 1);
    radix = 16;
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = hexDigitValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), PAST_32_BITS);
  }
  return value;
}

// "-0" is zero; any other number after a minus is refused as negative.
std::uint64_t numberOf(const std::string& option, const std::string& text) {
  const bool minus = text.starts_with("-");
  const auto value = numberValue(minus ? text.substr(1) : text);
  if (!value) throw Refused{option + " " + text + ": not a number (decimal, 0x hex or $ hex)"};
  if (minus && *value != 0) throw Refused{option + " " + text + ": a negative number"};
  return *value;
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

std::optional<PortChoice> parsePortChoice(const std::string& text) {
  PortChoice choice;
  if (text.starts_with("/")) {
    choice.device = text;
    return choice;
  }
  const auto base = parseCommandNumber(text);
  if (!base || *base == 0 || *base > 0xFFFD) return std::nullopt;
  choice.base = static_cast<std::uint16_t>(*base);
  choice.named = true;
  return choice;
}

namespace {

// The parser and where it puts what it reads: the options stand on the main
// parser, so that they may come before or after the command.
struct Parser {
  CLI::App app;
  std::string start, count, offset, format, chip{DEFAULT_CHIP.name}, trace, port, chipFile, file;
  std::string passes, weak, flaky, seed;
  bool quiet = false, wait = false, noSkip = false;
  CLI::Option *startOption, *offsetOption, *countOption, *formatOption, *chipOption, *quietOption, *traceOption;
  CLI::Option *passesOption, *noSkipOption, *weakOption = nullptr, *flakyOption = nullptr, *seedOption = nullptr;
  CLI::Option* portOption = nullptr;
  // Each command, and the options it takes (its help lists them).
  std::vector<std::tuple<CLI::App*, Command, std::vector<std::string>>> commands;

  Parser(const std::string& program, bool simulated);
};

std::string footer(bool simulated) {
  std::string statuses;
  for (const ExitStatusRow& row : COMMAND_EXIT_STATUSES) {
    if (row.simulatorOnly && !simulated) continue;
    statuses += (statuses.empty() ? "" : "; ") + std::to_string(row.status) + " " + std::string(row.meaning);
  }
  return "Without a command: the interactive menu. Numbers: decimal, 0x hex or $ hex. "
         "FILE - is standard input or output.\nExit status: " + statuses + "." +
         std::string(simulated ? "" : "\nThe port: --port, else PROG48_PORT, else 0x378; prog48 ports lists them.");
}

// "Intel 8748/8749 EPROM programmer ...": the chips of the table, and for the
// simulator the one in its socket.
std::string description(bool simulated) {
  std::string names;
  for (const Chip& c : CHIPS) names += (names.empty() ? "" : "/") + std::string(c.name);
  return "Intel " + names + " EPROM programmer " +
         (simulated ? "over a simulated adapter with " + chipWithArticle(SIMULATED_CHIP) + " in its socket."
                    : std::string("for an adapter on the PC parallel port."));
}

Parser::Parser(const std::string& program, bool simulated) : app(description(simulated), program) {
  app.set_version_flag("-V,--version", program + " " + PROG48_VERSION);
  app.footer(footer(simulated));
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
  if (simulated) {
    app.add_option("--chip-file", chipFile,
                   "the simulated chip: this " + std::to_string(SIMULATED_CHIP.locations) + "-byte file, held for the run")
        ->type_name("FILE");
    app.add_flag("--wait", wait, "wait for a chip file another run holds, instead of ending with 75");
    weakOption = app.add_option("--weak", weak,
                                "a worn chip: those locations' bits take only after that many pulses (0: never)")
                     ->type_name("ADDR=PULSES[,...]");
    flakyOption = app.add_option("--flaky", flaky, "a worn chip: those bits of those locations read back at random")
                      ->type_name("ADDR=MASK[,...]");
    seedOption = app.add_option("--seed", seed, "the seed of --flaky's generator (default: a new one each run)")
                     ->type_name("N");
  } else {
    portOption = app.add_option("--port", port,
                   "the port: a ppdev device (/dev/parport1) or a base address (0xd010); without it "
                   "PROG48_PORT, else 0x378 (see: prog48 ports)")
        ->type_name("DEVICE|ADDRESS");
  }
  app.require_subcommand(0, 1);

  const std::string portName = simulated ? "--chip-file" : "--port";
  const auto add = [&](Command command, const char* what, std::vector<std::string> options) {
    const char* name = commandName(command);
    if (simulated && command != Command::Ports) options.insert(options.end(), {"--weak", "--flaky", "--seed"});
    CLI::App* sub = app.add_subcommand(name, what)->fallthrough();
    if (takesFile(command)) {
      sub->add_option("FILE", file, "the image file, - for standard input or output")->required()->type_name("");
    }
    commands.emplace_back(sub, command, std::move(options));
  };
  add(Command::Read, "read locations into an image file",
      {"--start", "--count", "--format", "--passes", "--chip", "--quiet", "--trace", portName, "--wait"});
  add(Command::Write, "program an image into the chip, skipping what is already there",
      {"--start", "--offset", "--format", "--no-skip", "--chip", "--quiet", "--trace", portName, "--wait"});
  add(Command::Verify, "compare the chip with an image",
      {"--start", "--offset", "--format", "--passes", "--chip", "--quiet", "--trace", portName, "--wait"});
  add(Command::Blank, "check that locations are erased (read 00)",
      {"--start", "--count", "--chip", "--quiet", "--trace", portName, "--wait"});
  add(Command::Ports,
      simulated ? "describe the simulated adapter"
                : "list the parallel ports; status 0 when a command would reach the one prog48 uses",
      {portName});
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
  if (p.chipFile == "-") throw Refused{"--chip-file -: the chip file is a file, not standard input or output"};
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

// "ADDR=VALUE[,ADDR=VALUE...]": each address in the simulated chip, each value at most most.
template <typename Value>
std::vector<std::pair<std::uint16_t, Value>> addressList(const std::string& option, const std::string& text,
                                                         std::uint64_t least, std::uint64_t most) {
  std::vector<std::pair<std::uint16_t, Value>> list;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? text.size() + 1 : comma + 1;
    const auto equals = item.find('=');
    const auto address = equals == std::string::npos ? std::nullopt : numberValue(item.substr(0, equals));
    const auto value = equals == std::string::npos ? std::nullopt : numberValue(item.substr(equals + 1));
    if (!address || !value) throw Refused{option + " " + text + ": " + item + " is not ADDR=" + (option == "--weak" ? "PULSES" : "MASK")};
    if (*address >= SIMULATED_CHIP.locations) {
      throw Refused{option + " " + item + ": past the simulated chip's last location, " +
                    addressText(SIMULATED_CHIP.locations - 1)};
    }
    if (*value < least || *value > most) {
      throw Refused{option + " " + item + ": " + item.substr(equals + 1) + " is not from " + std::to_string(least) +
                    " to " + std::to_string(most)};
    }
    // Two settings of one location would leave one of them unsaid.
    for (const auto& [named, setting] : list) {
      if (named == *address) throw Refused{option + " " + text + ": location " + addressText(named) + " named twice"};
    }
    list.emplace_back(static_cast<std::uint16_t>(*address), static_cast<Value>(*value));
  }
  return list;
}

// --passes, --weak, --flaky and --seed.
void parseTesting(const Parser& p, Arguments& a) {
  if (p.passesOption->count() > 0) {
    const std::uint64_t passes = numberOf("--passes", p.passes);
    if (passes < 1 || passes > unsigned(MOST_PASSES)) {
      throw Refused{"--passes " + p.passes + ": from 1 to " + std::to_string(MOST_PASSES)};
    }
    a.passes = static_cast<int>(passes);
  }
  a.noSkip = p.noSkip;
  if (p.weakOption && p.weakOption->count() > 0) a.port.weakLocations = addressList<int>("--weak", p.weak, 0, 1'000'000);
  if (p.flakyOption && p.flakyOption->count() > 0) {
    a.port.flakyBits = addressList<std::uint8_t>("--flaky", p.flaky, 1, 255);
  }
  if (p.seedOption && p.seedOption->count() > 0) {
    const std::uint64_t seed = numberOf("--seed", p.seed);
    if (seed >= PAST_32_BITS) throw Refused{"--seed " + p.seed + ": at most " + std::to_string(PAST_32_BITS - 1)};
    a.port.seed = static_cast<std::uint32_t>(seed);
  }
}

// --port wins; PROG48_PORT set but empty is as if unset.
void choosePort(const Parser& p, bool simulated, const char* portVariable, Arguments& a) {
  std::string port = p.port;
  std::string from = "--port";
  if (port.empty() && !simulated && portVariable && *portVariable) {
    port = portVariable;
    from = "PROG48_PORT";
  }
  if (port.empty() && p.portOption && p.portOption->count() > 0) {
    throw Refused{"--port is empty: name a ppdev device or a base address, or leave --port out for the default"};
  }
  if (port.empty()) return;
  auto choice = parsePortChoice(port);
  const std::string named = shownText(from == "--port" ? "--port " + port : "PROG48_PORT=" + port);
  if (!choice) throw Refused{named + ": neither a device path nor a port address"};
  choice->from = from;
  choice->given = port;
  a.port.port = *choice;
}

// The simulator's own options, named as such by prog48 rather than as unknown words.
void refuseSimulatorOptions(int argc, char** argv) {
  static constexpr std::string_view SIMULATOR_ONLY[] = {"--chip-file", "--wait", "--weak", "--flaky", "--seed"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return;
    for (const std::string_view name : SIMULATOR_ONLY) {
      if (arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')) {
        throw Refused{std::string(name) + " goes with prog48-sim, whose chip is simulated; prog48 drives the chip "
                      "in the adapter"};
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
std::string unexpectedWord(const Parser& p, bool simulated, const std::string& program,
                           const std::vector<std::string>& words) {
  const Command command = chosenCommand(p);
  std::string word = words.front();
  for (const std::string& w : words) {
    if (w.starts_with("-")) word = w;
  }
  const std::string name = word.substr(0, word.find('='));
  if (simulated && name == "--port") {
    return "--port goes with prog48, which drives the chip in the adapter; prog48-sim's chip is simulated "
           "(--chip-file)";
  }
  if (word.starts_with("-")) return name + ": no such option (" + program + " --help lists them)";
  if (command == Command::Menu) return word + ": no such command; the commands are " + commandList();
  return word + ": " + commandName(command) + (takesFile(command) ? " takes one FILE" : " takes no FILE");
}

}  // namespace

ParsedArguments parseArguments(const char* programName, bool simulated, int argc, char** argv,
                               const char* portVariable) {
  const std::string program = programName;
  Parser p(program, simulated);
  ParsedArguments parsed;
  try {
    try {
      if (!simulated) refuseSimulatorOptions(argc, argv);
      std::vector<std::string> words = wordsOf(argc, argv);
      std::reverse(words.begin(), words.end());
      p.app.parse(words);
    } catch (const CLI::ExtrasError&) {
      refuseEmptyValues(p);  // the word after an empty "--option=" is an extra word; the empty value is the fault
      throw Refused{unexpectedWord(p, simulated, program, p.app.remaining(true))};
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
    a.port.chipFile = p.chipFile;
    a.port.chipWrites = a.command == Command::Menu || a.command == Command::Write;
    a.port.waitForChip = p.wait;
    parseRanges(p, a);
    parseTesting(p, a);
    choosePort(p, simulated, portVariable, a);
    parsed.run = a;
  } catch (const Refused& refused) {
    parsed.status = EXIT_USAGE;
    parsed.err = program + ": " + refused.reason + "\n" + usageLine(program);
  }
  return parsed;
}

}  // namespace prog48
