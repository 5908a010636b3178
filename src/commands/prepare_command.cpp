// The preparation every command shares: no file in two roles, the trace, the
// map and read's output checked for writing, write's and verify's image read whole
// and loaded before the port is opened.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "system/exit_status.h"
#include "system/report.h"
#include "system/standard_streams.h"
#include "system/whole_file.h"

namespace prog48 {

Failure checkDistinctFiles(const Arguments& args) {
  // Every file the run names, with its role and, for "-", its standard
  // stream; a file the run gains (an output on standard output, a further
  // input) is one more row here.
  struct Role {
    whole_file::NamedFile file;
    const char* role;
    Stream stream;
  };
  const bool reads = args.command && args.command->fileUse == FileUse::Written;
  std::vector<Role> files = {
      {{takesFile(args.command) ? args.file : "", reads ? STDOUT_FILENO : STDIN_FILENO},
       reads ? "the output" : "the image",
       reads ? Stream::Output : Stream::Input},
      {{args.trace}, "the trace", Stream::Output},
      {{args.map}, "the map", Stream::Output},
  };
  // A command of several files reads each as a dump.
  for (const std::string& dump : args.files) files.push_back({{dump, STDIN_FILENO}, "a dump", Stream::Input});
  const whole_file::NamedFile standardOutput{std::string(whole_file::STANDARD_STREAM), STDOUT_FILENO};
  if (args.json) {
    files.push_back({standardOutput, "the --json report", Stream::Output});
  } else if (args.command && args.command->files == Files::None && args.command->fileUse == FileUse::Written) {
    files.push_back({standardOutput, "the listing", Stream::Output});  // ports' survey
  }
  for (const std::string& list : args.lists) files.push_back({{list, STDIN_FILENO}, "a --dat list", Stream::Input});
  // The files the port's backends name (the chip file).
  for (const auto& [file, role] : args.port.files) files.push_back({{file}, role.c_str(), Stream::Input});
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      if (!whole_file::sameFile(files[i].file, files[j].file)) continue;
      return {EXIT_USAGE, std::string(files[i].role) + " (" + shownName(files[i].file.name, files[i].stream) +
                              ") and " + files[j].role + " (" + shownName(files[j].file.name, files[j].stream) +
                              ") are one file: name two different files"};
    }
  }
  return {};
}

PreparedCommand prepareCommand(const Arguments& args) {
  const auto failed = [](int status, std::string message) {
    return failedWith<PreparedCommand>(status, std::move(message));
  };
  if (args.chip->kind == ChipKind::MaskRom) {
    report::warning("the " + std::string(args.chip->name) +
                    " is not rated for the EPROM parts' programming voltage on EA: read it only on an adapter whose "
                    "read mode puts a voltage on EA that the part tolerates");
  } else if (args.chip->line != ChipLine::Mcs48) {
    report::warning("the " + std::string(args.chip->name) + " is verified with " + std::string(args.chip->verifyEa) +
                    " on EA, not the 8748H's 18 V: read it only on an adapter whose read mode puts a voltage on EA "
                    "that the part tolerates");
  }
  if (!args.trace.empty()) {
    if (const std::string why = whole_file::whyNotWritable(args.trace, whole_file::Writing::InPlace); !why.empty()) {
      return failed(EXIT_CANNOT_WRITE, "cannot write the trace " + args.trace + ": " + why);
    }
  }
  if (!args.map.empty()) {
    if (const std::string why = whole_file::whyNotWritable(args.map, whole_file::Writing::Replacing); !why.empty()) {
      return failed(EXIT_CANNOT_WRITE, "cannot write the map " + args.map + ": " + why);
    }
  }
  // A command of several files reads them in its own run.
  if (!args.command || args.command->files != Files::One) return {};
  if (args.command->fileUse == FileUse::Written) {
    if (args.file == "-" && standard_streams::outputWasClosed()) {
      return failed(EXIT_CANNOT_WRITE, "cannot write standard output: standard output is closed");
    }
    if (const std::string why = whole_file::whyNotWritable(args.file, whole_file::Writing::Replacing); !why.empty()) {
      return failed(EXIT_CANNOT_WRITE, "cannot write " + args.file + ": " + why);
    }
    return {};
  }
  const std::string name = shownName(args.file, Stream::Input);
  if (args.file == "-" && standard_streams::inputWasClosed()) {
    return failed(EXIT_NO_IMAGE, "cannot read standard input: standard input is closed");
  }
  std::string bytes;
  const int error = whole_file::readAll(args.file, bytes, inputLimit(args.format, args.chip->locations));
  if (error == EINTR) return failed(EXIT_INTERRUPTED, "interrupted while reading " + name + "; nothing done");
  if (error == EFBIG && bytes.size() > inputLimit(ImageFormat::Guess, args.chip->locations)) {
    return failed(EXIT_BAD_IMAGE, name + ": more than " +
                                      std::to_string(inputLimit(ImageFormat::Guess, args.chip->locations) >> 20) +
                                      " MiB: larger than any image of this chip");
  }
  if (error != 0 && error != EFBIG) return failed(EXIT_NO_IMAGE, "cannot read " + name + ": " + std::strerror(error));
  const Placement placement{args.start, args.startGiven, args.offset, args.offsetGiven};
  // Text that is not records is refused only where it would be programmed.
  const TextContent text = args.command->chip == ChipUse::Writes ? TextContent::Refused : TextContent::TakenAsRaw;
  ImageLoad load = loadImage(args.file, bytes, args.format, placement, args.chip->locations, text);
  if (load.failed()) return failed(load.status, load.message);
  if (!load.note.empty()) report::note(name + ": " + load.note);
  PreparedCommand prepared;
  prepared.image = std::move(load.image);
  prepared.format = load.format;
  return prepared;
}

}  // namespace prog48
