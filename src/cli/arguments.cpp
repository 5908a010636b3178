// parseArguments: CLI11 does the parsing; the ranges and which option goes
// with which command are checked here, so every refusal is one line.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <utility>
#include <vector>

#include "cli/image_formats.h"
#include "system/hex_text.h"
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

bool takesFile(Command c) { return c == Command::Read || c == Command::Write || c == Command::Verify; }

std::uint32_t numberOf(const std::string& option, const std::string& text) {
  if (!text.empty() && text.front() == '-') throw Refused{option + " " + text + ": a negative number"};
  const auto value = parseCommandNumber(text);
  if (!value) throw Refused{option + " " + text + ": not a number (decimal, 0x hex or $ hex)"};
  return *value;
}

// One command's help: its line, its usage and the options it takes.
std::string commandHelp(const std::string& program, CLI::App& app, CLI::App& command, const std::vector<std::string>& names) {
  const std::string name = command.get_name();
  const bool takesFile = name == "read" || name == "write" || name == "verify";
  std::string text = program + " " + name + ": " + command.get_description() + "\nusage: " + program + " " + name +
                     (takesFile ? " FILE" : "") + " [options]\n";
  if (takesFile) text += "  FILE: the image, - for standard " + std::string(name == "read" ? "output" : "input") + "\n";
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

std::string addressText(std::uint32_t address) { return hexText(address, 3); }

std::string byteText(int value) { return hexText(static_cast<std::uint32_t>(value), 2); }

std::optional<std::uint32_t> parseCommandNumber(const std::string& text) {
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
    if (digit < 0) return std::nullopt;
    if (digit >= radix) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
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

ParsedArguments parseArguments(const char* programName, bool simulated, int argc, char** argv,
                               const char* portVariable) {
  const std::string program = programName;
  CLI::App app{simulated ? "Intel 8748/8749 EPROM programmer over a simulated adapter with an 8749 in its socket."
                         : "Intel 8748/8749 EPROM programmer for an adapter on the PC parallel port.",
               program};
  app.set_version_flag("-V,--version", program + " " + PROG48_VERSION);
  app.footer("Without a command: the interactive menu. Numbers: decimal, 0x hex or $ hex. "
             "FILE - is standard input or output.\nExit status: 0 done; 1 differences found (verify, blank) or "
             "locations that did not verify (write); 3 write refused, the chip holds bits the image lacks; "
             "64 usage (also --start with a HEX or S-record image: --offset shifts its addresses); 65 malformed or "
             "empty image, or one that does not fit the chip; 66 image cannot be read; 73 output cannot be written, "
             "or the trace is incomplete; 74 the chip file cannot be written; 75 the chip file is held by another run; "
             "252 no port; 255 interrupted."
             + std::string(simulated ? "" : "\nThe port: --port, else PROG48_PORT, else 0x378; prog48 ports lists them."));

  std::string start, count, offset, format, chip(DEFAULT_CHIP.name), trace, port, chipFile;
  bool quiet = false;
  CLI::Option* startOption =
      app.add_option("--start", start, "first chip location (default 0); for write and verify, of a raw image only")
          ->type_name("N");
  CLI::Option* offsetOption =
      app.add_option("--offset", offset, "write, verify: shift a HEX or S-record image's addresses by N")
          ->type_name("N");
  CLI::Option* countOption = app.add_option("--count", count, "how many locations (default: to the chip's last)")->type_name("N");
  CLI::Option* formatOption =
      app.add_option("--format", format, formatOptions() + " (default: from the content or extension)")->type_name("F");
  std::string chipHelp;
  for (const Chip& c : CHIPS) {
    chipHelp += (chipHelp.empty() ? "" : ", ") + std::string(c.name) + " (" + std::to_string(c.locations) +
                " locations" + (&c == &DEFAULT_CHIP ? ", the default)" : ")");
  }
  std::string chipTypes;
  for (const Chip& c : CHIPS) chipTypes += (chipTypes.empty() ? "" : "|") + std::string(c.name);
  CLI::Option* chipOption = app.add_option("--chip", chip, "the chip: " + chipHelp)->type_name(chipTypes);
  CLI::Option* quietOption = app.add_flag("-q,--quiet", quiet, "show only errors");
  CLI::Option* traceOption = app.add_option("--trace", trace, "write every port access as a VCD file of the connector's pins")->type_name("FILE");
  bool wait = false;
  if (simulated) {
    app.add_option("--chip-file", chipFile, "the simulated chip: this 2,048-byte file, held for the run")
        ->type_name("FILE");
    app.add_flag("--wait", wait, "wait for a chip file another run holds, instead of ending with 75");
  } else {
    app.add_option("--port", port,
                   "the port: a ppdev device (/dev/parport1) or a base address (0xd010); without it "
                   "PROG48_PORT, else 0x378 (see: prog48 ports)")
        ->type_name("DEVICE|ADDRESS");
  }
  app.require_subcommand(0, 1);

  std::string file;
  const auto addCommand = [&](const char* name, const char* what, bool takesFile) {
    CLI::App* sub = app.add_subcommand(name, what)->fallthrough();
    if (takesFile) {
      sub->add_option("FILE", file, "the image file, - for standard input or output")->required()->type_name("");
    }
    return sub;
  };
  CLI::App* readCommand = addCommand("read", "read locations into an image file", true);
  CLI::App* writeCommand = addCommand("write", "program an image into the chip, skipping what is already there", true);
  CLI::App* verifyCommand = addCommand("verify", "compare the chip with an image", true);
  CLI::App* blankCommand = addCommand("blank", "check that locations are erased (read 00)", false);
  CLI::App* portsCommand = addCommand(
      "ports", simulated ? "describe the simulated adapter" : "list the parallel ports and which one prog48 uses", false);

  // Which options each command takes: its help lists them (the options stand on
  // the main parser, so that they may come before or after the command).
  const std::string portName = simulated ? "--chip-file" : "--port";
  const std::vector<std::pair<CLI::App*, std::vector<std::string>>> taken = {
      {readCommand, {"--start", "--count", "--format", "--chip", "--quiet", "--trace", portName, "--wait"}},
      {writeCommand, {"--start", "--offset", "--format", "--chip", "--quiet", "--trace", portName, "--wait"}},
      {verifyCommand, {"--start", "--offset", "--format", "--chip", "--quiet", "--trace", portName, "--wait"}},
      {blankCommand, {"--start", "--count", "--chip", "--quiet", "--trace", portName, "--wait"}},
      {portsCommand, {portName}},
  };

  ParsedArguments parsed;
  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      for (const auto& [command, names] : taken) {
        if (command->parsed()) {
          parsed.out = commandHelp(program, app, *command, names);
          return parsed;
        }
      }
      std::ostringstream out, err;
      parsed.status = app.exit(e, out, err);
      parsed.out = out.str();
      return parsed;
    } catch (const CLI::CallForVersion& e) {
      std::ostringstream out, err;
      parsed.status = app.exit(e, out, err);
      parsed.out = out.str();
      return parsed;
    } catch (const CLI::ParseError& e) {
      throw Refused{e.what()};
    }

    Arguments a;
    if (readCommand->parsed()) a.command = Command::Read;
    if (writeCommand->parsed()) a.command = Command::Write;
    if (verifyCommand->parsed()) a.command = Command::Verify;
    if (blankCommand->parsed()) a.command = Command::Blank;
    if (portsCommand->parsed()) a.command = Command::Ports;
    a.file = file;
    a.quiet = quiet;
    a.trace = trace;
    a.port.chipFile = chipFile;
    a.port.chipWrites = a.command == Command::Menu || a.command == Command::Write;
    a.port.waitForChip = wait;
    if (chipFile == "-") throw Refused{"--chip-file -: the chip file is a file, not standard input or output"};

    if (a.command == Command::Menu) {
      for (const CLI::Option* o : {startOption, countOption, formatOption, chipOption, quietOption}) {
        if (o->count() > 0) throw Refused{o->get_name() + " needs a command (read, write, verify or blank)"};
      }
    }
    if (a.command == Command::Ports) {
      for (const CLI::Option* o : {startOption, countOption, formatOption, chipOption, traceOption}) {
        if (o->count() > 0) throw Refused{o->get_name() + " does not go with ports, which touches no port"};
      }
    }
    if (countOption->count() > 0 && (a.command == Command::Write || a.command == Command::Verify)) {
      throw Refused{"--count goes with read and blank; write and verify take the image's own length"};
    }
    if (offsetOption->count() > 0 && a.command != Command::Write && a.command != Command::Verify) {
      throw Refused{"--offset goes with write and verify (of a HEX or S-record image)"};
    }
    if (takesFile(a.command) && file.empty()) throw Refused{"FILE is empty: name a file, or - for standard " +
                                                            std::string(a.command == Command::Read ? "output" : "input")};
    if (formatOption->count() > 0 && a.command == Command::Blank) throw Refused{"--format goes with a file"};

    a.chip = chipNamed(chip);
    if (!a.chip) throw Refused{"--chip " + chip + ": " + chipNames()};
    a.chipSize = a.chip->locations;
    if (formatOption->count() > 0) {
      const ImageFormatRow* row = formatNamed(format);
      if (!row) throw Refused{"--format " + format + ": " + formatOptions()};
      a.format = row->id;
    }
    const std::string last = addressText(a.chipSize - 1);
    if (offsetOption->count() > 0) {
      a.offset = numberOf("--offset", offset);
      a.offsetGiven = true;
      if (a.offset >= a.chipSize) throw Refused{"--offset " + offset + ": past the chip's last location, " + last};
    }
    if (startOption->count() > 0) {
      a.startGiven = true;
      a.start = numberOf("--start", start);
      if (a.start >= a.chipSize) throw Refused{"--start " + start + ": past the chip's last location, " + last};
    }
    if (countOption->count() > 0) {
      a.count = numberOf("--count", count);
      if (*a.count == 0) throw Refused{"--count 0: no location to read (what it wrote could not be read back)"};
      if (*a.count > a.chipSize - a.start) {
        throw Refused{"--count " + count + ": the range runs past the chip's last location, " + last};
      }
    }
    // --port wins; PROG48_PORT set but empty is as if unset.
    std::string from = "--port";
    if (port.empty() && !simulated && portVariable && *portVariable) {
      port = portVariable;
      from = "PROG48_PORT";
    }
    if (!port.empty()) {
      auto choice = parsePortChoice(port);
      const std::string named = from == "--port" ? "--port " + port : "PROG48_PORT=" + port;
      if (!choice) throw Refused{named + ": neither a device path nor a port address"};
      choice->from = from;
      choice->given = port;
      a.port.port = *choice;
    }
    parsed.run = a;
  } catch (const Refused& refused) {
    parsed.status = EXIT_USAGE;
    parsed.err = program + ": " + refused.reason + "\n" + usageLine(program);
  }
  return parsed;
}

}  // namespace prog48
