// Commands: plan from the image and the chip first, then touch only what
// must change, in ascending address order.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"
#include "cli/checksums.h"
#include "cli/erase_progress.h"
#include "cli/image.h"
#include "cli/read_passes.h"
#include "cli/progress.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/report.h"
#include "system/standard_streams.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// A pulse this long held the programming voltage far past its time: a
// stopped or starved process; the chip may be damaged by it.
constexpr std::uint64_t LONG_PULSE_NS = 30'000'000;

// Counts the programming pulses (each is one pause of the clock) and times
// each, so pulses stretched far past their length are told.
class CountingClock : public Clock {
 public:
  explicit CountingClock(Clock& inner) : inner_(inner) {}
  std::uint64_t nowNs() override { return inner_.nowNs(); }
  void delayMs(std::uint16_t ms) override {
    const std::uint64_t started = inner_.nowNs();
    inner_.delayMs(ms);
    const std::uint64_t took = inner_.nowNs() - started;
    ++pauses;
    if (took > LONG_PULSE_NS) {
      ++longPulses;
      if (took > longestNs) {
        longestNs = took;
        longestAt = location;
      }
    }
  }
  std::uint64_t pauses = 0;
  std::uint64_t longPulses = 0;
  std::uint64_t longestNs = 0;
  std::uint32_t longestAt = 0;
  std::uint32_t location = 0;  // the location being programmed, set by the caller

 private:
  Clock& inner_;
};

std::string seconds(std::uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
  return text;
}

struct Difference {
  std::uint32_t address;
  int chip;
  int image;
};

// Where the chip's bytes at addresses differ from the image's.
std::vector<Difference> differencesOf(const std::vector<std::uint32_t>& addresses, const std::vector<std::uint8_t>& chip,
                                      const ChipImage& image) {
  std::vector<Difference> differences;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int wanted = image.cells[addresses[i]];
    if (chip[i] != wanted) differences.push_back({addresses[i], chip[i], wanted});
  }
  return differences;
}

// A summary line is shown unless --quiet; a listing under an error always.
enum class Shown { UnlessQuiet, Always };
// A listing's lines name the image's byte too, or only the chip's.
enum class WithImage { No, Yes };

// Fewest, median and most of the pulses the verify phase gave, and how many needed more than one.
std::string pulsesNeededText(std::vector<int> needed) {
  if (needed.empty()) return "";
  std::sort(needed.begin(), needed.end());
  const auto more = std::count_if(needed.begin(), needed.end(), [](int n) { return n > 1; });
  return "; verify phase: fewest " + std::to_string(needed.front()) + ", median " +
         std::to_string(needed[needed.size() / 2]) + ", most " + std::to_string(needed.back()) + " pulses, " +
         std::to_string(more) + (more == 1 ? " location" : " locations") + " needed more than one";
}

// What write is to do: the locations to program, and those that cannot take their byte.
struct WritePlan {
  std::vector<std::uint32_t> toProgram;
  std::vector<Difference> conflicts;
};

class Run {
 public:
  Run(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock)
      : args_(args), prepared_(prepared), adapter_(adapter), clock_(clock),
        bar_(!args.quiet && standard_streams::errorIsTerminal()) {}

  int read();
  int write();
  int verify();
  int blank();

 private:
  // A line for standard error; shown under --quiet only when it is an error.
  void say(const std::string& line, Shown shown = Shown::UnlessQuiet) {
    if (args_.quiet && shown == Shown::UnlessQuiet) return;
    standard_streams::writeError(line + "\n");
  }
  void fail(const std::string& line) { report::error(line); }
  std::string shownImage() const { return shownName(args_.file, Stream::Input); }

  // A listing under an error: the first LISTED_DIFFERENCES of count lines, then how many more.
  template <typename LineOf>
  void listFirst(std::size_t count, LineOf lineOf) {
    for (std::size_t i = 0; i < count && i < LISTED_DIFFERENCES; ++i) say("  " + lineOf(i), Shown::Always);
    if (count > LISTED_DIFFERENCES) say("  and " + std::to_string(count - LISTED_DIFFERENCES) + " more", Shown::Always);
  }
  void listDifferences(const std::vector<Difference>& differences, const char* chipName, WithImage withImage);
  // passes whole passes over addresses, in ascending order each; false when an interrupt came first.
  bool readPasses(const std::vector<std::uint32_t>& addresses, int passes, const char* label, Reading& reading);
  // "<command>: N of M locations are unstable over P passes" and more, then the first of them.
  void tellUnstable(const char* command, const Reading& reading, std::size_t of, int passes,
                    const std::string& more = "");
  // The checksums of the chip from the image's first filled location to its
  // last: values at the filled ones, holes read from the chip once.
  bool chipChecksums(const std::vector<std::uint32_t>& addresses, const std::vector<std::uint8_t>& values,
                     std::string& line);
  // Said once when a whole range read 00: an empty socket or a missing adapter reads so too.
  void noteAllErased(const std::vector<std::uint8_t>& values);
  // write's steps: the plan from the chip as it is, the pulses, the pulses that ran long.
  WritePlan planWrite(const std::vector<std::uint32_t>& addresses, const std::vector<std::uint8_t>& before) const;
  // 0, or EXIT_INTERRUPTED after saying how far it got.
  int programAll(const std::vector<std::uint32_t>& toProgram, CountingClock& pulses, std::vector<int>& needed);
  void tellLongPulses(const CountingClock& pulses);
  int interrupted(const std::string& what) {
    fail("interrupted " + what);
    return EXIT_INTERRUPTED;
  }

  const Arguments& args_;
  const PreparedCommand& prepared_;
  AdapterPort& adapter_;
  Clock& clock_;
  bool bar_;
};

void Run::listDifferences(const std::vector<Difference>& differences, const char* chipName, WithImage withImage) {
  listFirst(differences.size(), [&](std::size_t i) {
    const Difference& d = differences[i];
    return addressText(d.address) + ": " + chipName + " " + byteText(d.chip) +
           (withImage == WithImage::Yes ? ", image " + byteText(d.image) : "");
  });
}

bool Run::readPasses(const std::vector<std::uint32_t>& addresses, int passes, const char* label, Reading& reading) {
  std::vector<std::vector<std::uint8_t>> all;
  const std::string shown = passes == 1 ? std::string(label) : std::string(label) + " x" + std::to_string(passes);
  Progress progress(bar_, shown, static_cast<std::uint32_t>(addresses.size()) * static_cast<std::uint32_t>(passes),
                    clock_);
  std::uint32_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    all.emplace_back();
    all.back().reserve(addresses.size());
    for (const std::uint32_t a : addresses) {
      if (interrupt_signals::raised()) return false;
      all.back().push_back(readLocation(adapter_, static_cast<std::uint16_t>(a)));
      progress.update(++done);
    }
  }
  reading = majorityOf(addresses, all);
  return true;
}

void Run::tellUnstable(const char* command, const Reading& reading, std::size_t of, int passes,
                       const std::string& more) {
  const std::vector<Unstable>& unstable = reading.unstable;
  fail(std::string(command) + ": " + std::to_string(unstable.size()) + " of " + std::to_string(of) +
       " locations are unstable over " + std::to_string(passes) + " passes" + more);
  listFirst(unstable.size(), [&](std::size_t i) {
    std::string seen;
    for (const std::uint8_t v : unstable[i].seen) seen += (seen.empty() ? "" : ", ") + byteText(v);
    return addressText(unstable[i].address) + ": read " + seen;
  });
}

bool Run::chipChecksums(const std::vector<std::uint32_t>& addresses, const std::vector<std::uint8_t>& values,
                        std::string& line) {
  const ChipImage& image = prepared_.image;
  std::vector<std::uint8_t> bytes;
  std::size_t next = 0;
  for (std::uint32_t a = image.first(); a < image.end(); ++a) {
    if (next < addresses.size() && addresses[next] == a) {
      bytes.push_back(values[next++]);
      continue;
    }
    if (interrupt_signals::raised()) return false;
    bytes.push_back(readLocation(adapter_, static_cast<std::uint16_t>(a)));
  }
  line = checksumLine(bytes);
  return true;
}

void Run::noteAllErased(const std::vector<std::uint8_t>& values) {
  if (values.empty() || std::any_of(values.begin(), values.end(), [](std::uint8_t v) { return v != 0; })) return;
  say("  every location read 00: an erased chip, or no chip in the socket or no adapter on the port (nothing drives "
      "the lines then)");
}

std::vector<std::uint32_t> rangeOf(std::uint32_t start, std::uint32_t count) {
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t a = start; a < start + count; ++a) addresses.push_back(a);
  return addresses;
}

int Run::read() {
  const std::uint32_t count = args_.rangeCount();
  const ImageFormat format = args_.format != ImageFormat::Guess ? args_.format : formatForName(args_.file);
  Reading reading;
  if (!readPasses(rangeOf(args_.start, count), args_.passes, "read", reading)) {
    return interrupted("while reading " + std::to_string(count) + " locations; nothing written");
  }
  const std::vector<std::uint8_t>& values = reading.values;
  const ImageText made = formatImage(values, args_.start, format, srecordAddressBytes(args_.file));
  const std::string& bytes = made.bytes;
  const std::string target = shownName(args_.file, Stream::Output);
  if (made.failed()) {
    fail("cannot write " + target + ": " + made.message);
    return EXIT_CANNOT_WRITE;
  }
  if (const int error = whole_file::writeAll(args_.file, bytes); error != 0) {
    if (error == EINTR) return interrupted("while writing " + target + "; it was not written whole");
    if (error == EPIPE && args_.file == whole_file::STANDARD_STREAM) {
      standard_streams::noteOutputBroken();  // no message: the program ends by SIGPIPE once the port is released
      return EXIT_CANNOT_WRITE;
    }
    fail("cannot write " + target + ": " + std::strerror(error));
    return EXIT_CANNOT_WRITE;
  }
  say("read " + std::to_string(count) + " locations" +
      (count ? " (" + addressText(args_.start) + " to " + addressText(args_.start + count - 1) + ")" : std::string()) + " into " +
      target);
  say("  " + checksumLine(values));
  noteAllErased(values);
  if (reading.unstable.empty()) return EXIT_DONE;
  tellUnstable("read", reading, count, args_.passes,
               "; each bit was written as most passes read it, a tie as programmed");
  return EXIT_UNSTABLE;
}

int Run::verify() {
  const ChipImage& image = prepared_.image;
  const auto addresses = image.filledAddresses();
  Reading reading;
  if (!readPasses(addresses, args_.passes, "verify", reading)) return interrupted("while verifying");
  const std::vector<Difference> differences = differencesOf(addresses, reading.values, image);
  if (differences.empty() && reading.unstable.empty()) {
    std::string sums;
    if (!chipChecksums(addresses, reading.values, sums)) return interrupted("while verifying");
    say("verify: the chip equals " + shownImage() + " at all " + std::to_string(addresses.size()) + " locations");
    say("  " + sums);
    return EXIT_DONE;
  }
  if (!differences.empty()) {
    fail("verify: " + std::to_string(differences.size()) + " of " + std::to_string(addresses.size()) +
         " locations differ from " + shownImage());
    listDifferences(differences, "chip", WithImage::Yes);
  }
  if (reading.unstable.empty()) return EXIT_DIFFERENT;
  tellUnstable("verify", reading, addresses.size(), args_.passes);
  return EXIT_UNSTABLE;
}

int Run::blank() {
  const std::uint32_t count = args_.rangeCount();
  const auto addresses = rangeOf(args_.start, count);
  Reading reading;
  if (!readPasses(addresses, 1, "blank", reading)) return interrupted("during the blank check");
  const std::vector<std::uint8_t>& chip = reading.values;
  std::vector<Difference> programmed;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (chip[i] != 0) programmed.push_back({addresses[i], chip[i], 0});
  }
  if (programmed.empty()) {
    say("blank: all " + std::to_string(count) + " locations read 00");
    noteAllErased(chip);
    return EXIT_DONE;
  }
  fail("blank: " + std::to_string(programmed.size()) + " of " + std::to_string(count) + " locations are programmed, " +
       eraseProgressText(eraseProgressOf(chip)));
  listDifferences(programmed, "reads", WithImage::No);
  return EXIT_DIFFERENT;
}

WritePlan Run::planWrite(const std::vector<std::uint32_t>& addresses, const std::vector<std::uint8_t>& before) const {
  // Only ultraviolet light clears a bit: a location holding one the image lacks cannot take it.
  WritePlan plan;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int wanted = prepared_.image.cells[addresses[i]];
    if ((before[i] & ~wanted) != 0) plan.conflicts.push_back({addresses[i], before[i], wanted});
    if (before[i] != wanted || args_.noSkip) plan.toProgram.push_back(addresses[i]);
  }
  return plan;
}

int Run::programAll(const std::vector<std::uint32_t>& toProgram, CountingClock& pulses, std::vector<int>& needed) {
  Progress progress(bar_, "write", static_cast<std::uint32_t>(toProgram.size()), clock_);
  // What is left takes at least its pulses: one and the over-programming each.
  const std::uint64_t perLocationNs = std::uint64_t{1u + unsigned(args_.chip->overprogramFactor)} * args_.chip->pulseMs * 1'000'000u;
  std::uint32_t done = 0;
  for (const std::uint32_t a : toProgram) {
    if (interrupt_signals::raised()) {
      progress.clear();
      return interrupted(done == 0 ? std::string("before the first location was programmed")
                                   : "after programming " + std::to_string(done) + " of " +
                                         std::to_string(toProgram.size()) + " locations; the last programmed was " +
                                         addressText(toProgram[done - 1]));
    }
    pulses.location = a;
    // The verify phase waits for the byte itself, so each location gets the pulses it needs.
    needed.push_back(programLocation(adapter_, pulses, static_cast<std::uint16_t>(a),
                                     static_cast<std::uint8_t>(prepared_.image.cells[a]), StopTest::Equal));
    ++done;
    progress.update(done, static_cast<std::int64_t>(std::uint64_t{toProgram.size() - done} * perLocationNs));
  }
  return 0;
}

void Run::tellLongPulses(const CountingClock& pulses) {
  if (pulses.longPulses == 0) return;
  char longest[32];
  std::snprintf(longest, sizeof longest, "%.0f ms", static_cast<double>(pulses.longestNs) / 1e6);
  fail("write: " + std::to_string(pulses.longPulses) + (pulses.longPulses == 1 ? " pulse" : " pulses") +
       " ran past 30 ms, the longest " + longest + " at " + addressText(pulses.longestAt) +
       ": the chip may be damaged by them (a stopped or starved process is the usual cause)");
}

int Run::write() {
  const std::uint64_t started = clock_.nowNs();
  const auto addresses = prepared_.image.filledAddresses();
  Reading before;
  if (!readPasses(addresses, 1, "check", before)) return interrupted("while reading the chip; nothing programmed");
  const WritePlan plan = planWrite(addresses, before.values);
  if (!plan.conflicts.empty()) {
    fail("write refused: " + std::to_string(plan.conflicts.size()) +
         " locations hold bits the image lacks (programming only sets bits; erase the chip first)");
    listDifferences(plan.conflicts, "chip", WithImage::Yes);
    return EXIT_CHIP_CONFLICT;
  }
  CountingClock pulses(clock_);
  std::vector<int> needed;
  if (const int status = programAll(plan.toProgram, pulses, needed); status != 0) return status;

  Reading after;
  if (!readPasses(addresses, WRITE_READ_BACK_PASSES, "verify", after)) return interrupted("while verifying what was programmed");
  const std::vector<Difference> failed = differencesOf(addresses, after.values, prepared_.image);
  const std::string summary = std::to_string(plan.toProgram.size()) + " programmed, " +
                              std::to_string(addresses.size() - plan.toProgram.size()) + " skipped, " +
                              std::to_string(failed.size()) + " failed; " + std::to_string(pulses.pauses) +
                              " pulses in " + seconds(clock_.nowNs() - started) + pulsesNeededText(needed);
  tellLongPulses(pulses);
  if (failed.empty() && after.unstable.empty()) {
    std::string sums;
    if (!chipChecksums(addresses, after.values, sums)) return interrupted("while verifying what was programmed");
    say("write: " + summary);
    say("  " + sums);
    return EXIT_DONE;
  }
  fail("write: " + summary);
  listDifferences(failed, "chip", WithImage::Yes);
  if (after.unstable.empty()) return EXIT_DIFFERENT;
  tellUnstable("write", after, addresses.size(), WRITE_READ_BACK_PASSES);
  return EXIT_UNSTABLE;
}

}  // namespace

namespace {


void tell(const std::string& line) { report::error(line); }

}  // namespace

int checkDistinctFiles(const Arguments& args) {
  const std::pair<std::string, std::string> files[] = {
      {takesFile(args.command) ? args.file : "", args.command == Command::Read ? "the output" : "the image"},
      {args.trace, "the trace"},
      {args.port.chipFile, "the chip file"},
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      if (!whole_file::sameFile(files[i].first, files[j].first)) continue;
      tell(files[i].second + " and " + files[j].second + " are one file (" + files[j].first +
                        "): name two different files");
      return EXIT_USAGE;
    }
  }
  return 0;
}

int prepareCommand(const Arguments& args, PreparedCommand& prepared) {
  if (!args.trace.empty()) {
    if (const std::string why = whole_file::whyNotWritable(args.trace); !why.empty()) {
      tell("cannot write the trace " + args.trace + ": " + why);
      return EXIT_CANNOT_WRITE;
    }
  }
  if (args.command == Command::Read) {
    if (args.file == "-" && standard_streams::outputWasClosed()) {
      tell("cannot write standard output: standard output is closed");
      return EXIT_CANNOT_WRITE;
    }
    if (const std::string why = whole_file::whyNotWritable(args.file); !why.empty()) {
      tell("cannot write " + args.file + ": " + why);
      return EXIT_CANNOT_WRITE;
    }
    return 0;
  }
  if (args.command != Command::Write && args.command != Command::Verify) return 0;
  const std::string name = shownName(args.file, Stream::Input);
  if (args.file == "-" && standard_streams::inputWasClosed()) {
    tell("cannot read standard input: standard input is closed");
    return EXIT_NO_IMAGE;
  }
  std::string bytes;
  const int error = whole_file::readAll(args.file, bytes, inputLimit(args.format, args.chipSize));
  if (error == EINTR) {
    tell("interrupted while reading " + name + "; nothing done");
    return EXIT_INTERRUPTED;
  }
  if (error == EFBIG && args.format != ImageFormat::Raw && bytes.size() > inputLimit(ImageFormat::Guess, args.chipSize)) {
    tell(name + ": more than " + std::to_string(inputLimit(ImageFormat::Guess, args.chipSize) >> 20) +
                      " MiB: larger than any image of this chip");
    return EXIT_BAD_IMAGE;
  }
  if (error != 0 && error != EFBIG) {
    tell("cannot read " + name + ": " + std::strerror(error));
    return EXIT_NO_IMAGE;
  }
  const Placement placement{args.start, args.startGiven, args.offset, args.offsetGiven};
  ImageLoad load = loadImage(args.file, bytes, args.format, placement, args.chipSize);
  if (load.status != 0) {
    tell(load.message);
    return load.status;
  }
  prepared.image = std::move(load.image);
  return 0;
}

int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock) {
  Run run(args, prepared, adapter, clock);
  switch (args.command) {
    case Command::Read:
      return run.read();
    case Command::Write:
      return run.write();
    case Command::Verify:
      return run.verify();
    case Command::Blank:
      return run.blank();
    case Command::Menu:
    case Command::Ports:
      break;
  }
  return EXIT_USAGE;
}

}  // namespace prog48
