// Commands: plan from the image and the chip first, then touch only what
// must change, in ascending address order.
#include "cli/commands.h"

#include <unistd.h>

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
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/report.h"
#include "system/standard_streams.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// Counts the programming pulses (each is one pause of the clock) and times
// each, so pulses stretched past the chip's long-pulse time are told: the
// programming voltage was held far past its time, which may damage the chip.
class CountingClock : public Clock {
 public:
  CountingClock(Clock& inner, std::uint64_t longPulseNs) : inner_(inner), longPulseNs_(longPulseNs) {}
  std::uint64_t nowNs() override { return inner_.nowNs(); }
  void delayMs(std::uint16_t ms) override {
    const std::uint64_t started = inner_.nowNs();
    inner_.delayMs(ms);
    const std::uint64_t took = inner_.nowNs() - started;
    ++pauses;
    if (took > longPulseNs_) {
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
  std::uint64_t longPulseNs_;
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
  bool notTaken = false;  // write: the verify phase gave up on it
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
         std::to_string(needed[needed.size() / 2]) + ", most " + countText(std::uint64_t(needed.back()), "pulse") +
         ", " + countText(std::uint64_t(more), "location") + " needed more than one";
}

// "1 of 4 locations is", "2 of 4 locations are".
std::string ofLocations(std::size_t some, std::size_t of) {
  return std::to_string(some) + " of " + countText(of, "location") + (some == 1 ? " is" : " are");
}

// Every location from start on, count of them, in ascending order.
std::vector<std::uint32_t> rangeOf(std::uint32_t start, std::uint32_t count) {
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t a = start; a < start + count; ++a) addresses.push_back(a);
  return addresses;
}

// The image's span, from its first filled location to its last, holes
// included: what verify and write read, so that the checksums' holes are read
// in the same passes as the rest.
std::vector<std::uint32_t> spanOf(const ChipImage& image) {
  return rangeOf(image.first(), image.end() - image.first());
}

// The values a reading of the image's span gave at the image's filled locations.
std::vector<std::uint8_t> filledValues(const ChipImage& image, const std::vector<std::uint32_t>& filled,
                                       const Reading& span) {
  std::vector<std::uint8_t> values;
  values.reserve(filled.size());
  for (const std::uint32_t a : filled) values.push_back(span.values[a - image.first()]);
  return values;
}

// What write is to do: the locations to program, and those that cannot take their byte.
struct WritePlan {
  std::vector<std::uint32_t> toProgram;
  std::vector<Difference> conflicts;
};

// What the pulses gave: the pulses each location's verify phase needed, and
// the locations it gave up on after its most pulses, in ascending order.
struct Pulsed {
  std::vector<int> needed;
  std::vector<std::uint32_t> notTaken;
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
  void listFirst(std::size_t count, LineOf lineOf, Shown shown = Shown::Always) {
    for (std::size_t i = 0; i < count && i < LISTED_DIFFERENCES; ++i) say("  " + lineOf(i), shown);
    if (count > LISTED_DIFFERENCES) say("  and " + std::to_string(count - LISTED_DIFFERENCES) + " more", shown);
  }
  void listDifferences(const std::vector<Difference>& differences, const char* chipName, WithImage withImage);
  // passes whole passes over addresses, in ascending order each; false when an interrupt came first.
  bool readPasses(const std::vector<std::uint32_t>& addresses, int passes, const char* label, Reading& reading);
  // "<command>: N of M locations are unstable over P passes" and more, then the first of them.
  void tellUnstable(const char* command, const Reading& reading, std::size_t of, int passes,
                    const std::string& more = "");
  void listUnstable(const Reading& reading, Shown shown);
  // Why a verify or write that found unstable locations gives no checksums.
  void tellNoChecksums() {
    say("  no checksums: the unstable locations read differently from pass to pass", Shown::Always);
  }
  // Said once when a whole range read 00: an empty socket or a missing adapter reads so too.
  void noteAllErased(const std::vector<std::uint8_t>& values);
  // write's steps: the plan from the chip as it is, the pulses, the pulses that ran long.
  WritePlan planWrite(const std::vector<std::uint32_t>& addresses, const Reading& before) const;
  // 0, or EXIT_INTERRUPTED after saying how far it got.
  int programAll(const std::vector<std::uint32_t>& toProgram, CountingClock& pulses, Pulsed& pulsed);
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
           (withImage == WithImage::Yes ? ", image " + byteText(d.image) : "") +
           (d.notTaken ? " (not read back after " + countText(std::uint64_t(args_.chip->mostPulses), "pulse") + ")"
                       : "");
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
  fail(std::string(command) + ": " + ofLocations(reading.unstable.size(), of) + " unstable over " +
       countText(std::uint64_t(passes), "pass", "passes") + more);
  listUnstable(reading, Shown::Always);
}

void Run::listUnstable(const Reading& reading, Shown shown) {
  const std::vector<Unstable>& unstable = reading.unstable;
  listFirst(
      unstable.size(),
      [&](std::size_t i) {
        std::string seen;
        for (const std::uint8_t v : unstable[i].seen) seen += (seen.empty() ? "" : ", ") + byteText(v);
        return addressText(unstable[i].address) + ": read " + seen;
      },
      shown);
}

void Run::noteAllErased(const std::vector<std::uint8_t>& values) {
  if (values.empty() || std::any_of(values.begin(), values.end(), [](std::uint8_t v) { return v != 0; })) return;
  say("  every location read 00: an erased chip, or no chip in the socket or no adapter on the port (nothing drives "
      "the lines then)");
}

int Run::read() {
  const std::uint32_t count = args_.rangeCount();
  const ImageFormat format = args_.format != ImageFormat::Guess ? args_.format : formatForName(args_.file);
  Reading reading;
  if (!readPasses(rangeOf(args_.start, count), args_.passes, "read", reading)) {
    return interrupted("while reading " + countText(count, "location") + "; nothing written");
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
  const std::string last = count > 1 ? " to " + addressText(args_.start + count - 1) : std::string();
  say("read " + countText(count, "location") + (count ? " (" + addressText(args_.start) + last + ")" : std::string()) +
      " into " + target);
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
  const auto span = spanOf(image);
  Reading reading;
  if (!readPasses(span, args_.passes, "verify", reading)) return interrupted("while verifying");
  const std::vector<Difference> differences = differencesOf(addresses, filledValues(image, addresses, reading), image);
  if (differences.empty() && reading.unstable.empty()) {
    say("verify: the chip equals " + shownImage() + (addresses.size() == 1 ? " at its " : " at all ") +
        countText(addresses.size(), "location"));
    say("  " + checksumLine(reading.values));
    return EXIT_DONE;
  }
  if (!differences.empty()) {
    const std::size_t n = differences.size();
    fail("verify: " + std::to_string(n) + " of " + countText(addresses.size(), "location") +
         (n == 1 ? " differs from " : " differ from ") + shownImage());
    listDifferences(differences, "chip", WithImage::Yes);
  }
  if (reading.unstable.empty()) return EXIT_DIFFERENT;
  tellUnstable("verify", reading, span.size(), args_.passes);
  tellNoChecksums();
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
    say(count == 1 ? "blank: the 1 location reads 00" : "blank: all " + countText(count, "location") + " read 00");
    noteAllErased(chip);
    return EXIT_DONE;
  }
  fail("blank: " + ofLocations(programmed.size(), count) + " programmed, " +
       eraseProgressText(eraseProgressOf(chip)));
  listDifferences(programmed, "reads", WithImage::No);
  return EXIT_DIFFERENT;
}

WritePlan Run::planWrite(const std::vector<std::uint32_t>& addresses, const Reading& before) const {
  // Only ultraviolet light clears a bit: a location holding one the image lacks
  // cannot take it. A bit some pass read clear may be a wavering read, not a set bit.
  WritePlan plan;
  std::size_t nextUnstable = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int wanted = prepared_.image.cells[addresses[i]];
    if ((before.setInEvery[i] & ~wanted) != 0) plan.conflicts.push_back({addresses[i], before.setInEvery[i], wanted});
    // An unstable location cannot be said to hold its byte: it is programmed like the others.
    const bool unstable =
        nextUnstable < before.unstable.size() && before.unstable[nextUnstable].address == addresses[i];
    if (unstable) ++nextUnstable;
    if (before.values[i] != wanted || unstable || args_.noSkip) plan.toProgram.push_back(addresses[i]);
  }
  return plan;
}

int Run::programAll(const std::vector<std::uint32_t>& toProgram, CountingClock& pulses, Pulsed& pulsed) {
  Progress progress(bar_, "write", static_cast<std::uint32_t>(toProgram.size()), clock_);
  // What is left takes at least its pulses: one and the over-programming each.
  const std::uint64_t perLocationNs =
      std::uint64_t{1u + unsigned(args_.chip->overprogramFactor)} * args_.chip->pulseNs();
  std::uint32_t done = 0;
  for (const std::uint32_t a : toProgram) {
    if (interrupt_signals::raised()) {
      progress.clear();
      return interrupted(done == 0 ? std::string("before the first location was programmed")
                                   : "after programming " + std::to_string(done) + " of " +
                                         countText(toProgram.size(), "location") + "; the last programmed was " +
                                         addressText(toProgram[done - 1]));
    }
    pulses.location = a;
    // The verify phase waits for the byte itself, so each location gets the pulses it needs.
    const VerifyPhase phase = programLocation(adapter_, pulses, *args_.chip, static_cast<std::uint16_t>(a),
                                              static_cast<std::uint8_t>(prepared_.image.cells[a]), StopTest::Equal);
    pulsed.needed.push_back(phase.pulses);
    if (!phase.passed) pulsed.notTaken.push_back(a);
    ++done;
    progress.update(done, static_cast<std::int64_t>(std::uint64_t{toProgram.size() - done} * perLocationNs));
  }
  return 0;
}

void Run::tellLongPulses(const CountingClock& pulses) {
  if (pulses.longPulses == 0) return;
  char longest[32];
  std::snprintf(longest, sizeof longest, "%.0f ms", static_cast<double>(pulses.longestNs) / 1e6);
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g ms", static_cast<double>(args_.chip->longPulseNs()) / 1e6);
  fail("write: " + countText(pulses.longPulses, "pulse") + " ran past " + limit + ", the longest " + longest + " at " +
       addressText(pulses.longestAt) +
       ": the chip may be damaged by them (a stopped or starved process is the usual cause)");
}

int Run::write() {
  const Chip& chip = *args_.chip;
  if (chip.kind != ChipKind::Eprom) {
    fail("write: " + chipWithArticle(chip) + " is a mask ROM: it is read, never programmed");
    return EXIT_USAGE;
  }
  const std::uint64_t started = clock_.nowNs();
  const ChipImage& image = prepared_.image;
  const auto addresses = image.filledAddresses();
  Reading before;
  if (!readPasses(addresses, WRITE_READ_BACK_PASSES, "check", before)) {
    return interrupted("while reading the chip; nothing programmed");
  }
  const WritePlan plan = planWrite(addresses, before);
  if (!plan.conflicts.empty()) {
    fail("write refused: " + countText(plan.conflicts.size(), "location") +
         (plan.conflicts.size() == 1 ? " holds" : " hold") +
         " bits the image lacks (programming only sets bits; erase the chip first)");
    listDifferences(plan.conflicts, "chip", WithImage::Yes);
    return EXIT_CHIP_CONFLICT;
  }
  if (!before.unstable.empty()) {
    say("write: " + ofLocations(before.unstable.size(), addresses.size()) + " unstable over " +
        countText(WRITE_READ_BACK_PASSES, "pass", "passes") + " before programming; programmed like the others");
    listUnstable(before, Shown::UnlessQuiet);
  }
  CountingClock pulses(clock_, chip.longPulseNs());
  Pulsed pulsed;
  if (const int status = programAll(plan.toProgram, pulses, pulsed); status != 0) return status;

  const auto span = spanOf(image);
  Reading after;
  if (!readPasses(span, WRITE_READ_BACK_PASSES, "verify", after)) {
    return interrupted("while verifying what was programmed");
  }
  // Failed: differs at the read-back, or was given up on after its most pulses.
  const std::vector<std::uint8_t> back = filledValues(image, addresses, after);
  std::vector<Difference> failed;
  std::size_t programmed = 0, skipped = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint32_t a = addresses[i];
    const bool notTaken = std::binary_search(pulsed.notTaken.begin(), pulsed.notTaken.end(), a);
    if (notTaken || back[i] != image.cells[a]) {
      failed.push_back({a, back[i], image.cells[a], notTaken});
    } else if (std::binary_search(plan.toProgram.begin(), plan.toProgram.end(), a)) {
      ++programmed;
    } else {
      ++skipped;
    }
  }
  const std::string summary = std::to_string(programmed) + " programmed, " + std::to_string(skipped) + " skipped, " +
                              std::to_string(failed.size()) + " failed; " + countText(pulses.pauses, "pulse") +
                              " in " + seconds(clock_.nowNs() - started) + pulsesNeededText(pulsed.needed);
  tellLongPulses(pulses);
  if (failed.empty() && after.unstable.empty()) {
    say("write: " + summary);
    say("  " + checksumLine(after.values));
    return EXIT_DONE;
  }
  fail("write: " + summary);
  listDifferences(failed, "chip", WithImage::Yes);
  if (after.unstable.empty()) return EXIT_DIFFERENT;
  tellUnstable("write", after, span.size(), WRITE_READ_BACK_PASSES);
  tellNoChecksums();
  return EXIT_UNSTABLE;
}

}  // namespace

namespace {


void tell(const std::string& line) { report::error(line); }

}  // namespace

int checkDistinctFiles(const Arguments& args) {
  // Every file the run names, with its role and, for "-", its standard
  // stream; a file the run gains (an output on standard output, a further
  // input) is one more row here.
  struct Role {
    whole_file::NamedFile file;
    const char* role;
    Stream stream;
  };
  const bool reads = args.command == Command::Read;
  std::vector<Role> files = {
      {{takesFile(args.command) ? args.file : "", reads ? STDOUT_FILENO : STDIN_FILENO},
       reads ? "the output" : "the image",
       reads ? Stream::Output : Stream::Input},
      {{args.trace}, "the trace", Stream::Output},
  };
  // The files the port's backends name (the chip file).
  for (const auto& [file, role] : args.port.files) files.push_back({{file}, role.c_str(), Stream::Input});
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      if (!whole_file::sameFile(files[i].file, files[j].file)) continue;
      tell(std::string(files[i].role) + " (" + shownName(files[i].file.name, files[i].stream) + ") and " +
           files[j].role + " (" + shownName(files[j].file.name, files[j].stream) +
           ") are one file: name two different files");
      return EXIT_USAGE;
    }
  }
  return 0;
}

int prepareCommand(const Arguments& args, PreparedCommand& prepared) {
  if (!args.trace.empty()) {
    if (const std::string why = whole_file::whyNotWritable(args.trace, whole_file::Writing::InPlace); !why.empty()) {
      tell("cannot write the trace " + args.trace + ": " + why);
      return EXIT_CANNOT_WRITE;
    }
  }
  if (args.command == Command::Read) {
    if (args.file == "-" && standard_streams::outputWasClosed()) {
      tell("cannot write standard output: standard output is closed");
      return EXIT_CANNOT_WRITE;
    }
    if (const std::string why = whole_file::whyNotWritable(args.file, whole_file::Writing::Replacing); !why.empty()) {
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
  const int error = whole_file::readAll(args.file, bytes, inputLimit(args.format, args.chip->locations));
  if (error == EINTR) {
    tell("interrupted while reading " + name + "; nothing done");
    return EXIT_INTERRUPTED;
  }
  if (error == EFBIG && args.format != ImageFormat::Raw &&
      bytes.size() > inputLimit(ImageFormat::Guess, args.chip->locations)) {
    tell(name + ": more than " + std::to_string(inputLimit(ImageFormat::Guess, args.chip->locations) >> 20) +
                      " MiB: larger than any image of this chip");
    return EXIT_BAD_IMAGE;
  }
  if (error != 0 && error != EFBIG) {
    tell("cannot read " + name + ": " + std::strerror(error));
    return EXIT_NO_IMAGE;
  }
  const Placement placement{args.start, args.startGiven, args.offset, args.offsetGiven};
  ImageLoad load = loadImage(args.file, bytes, args.format, placement, args.chip->locations);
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
