// write: plan from the image and the chip first (read in passes), then
// program only what must change, in ascending address order, and read the
// result back in passes; pulses that ran long are told. A dry run ends after
// the plan, saying it.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>

#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"
#include "commands/command_run.h"
#include "commands/counting_clock.h"
#include "commands/progress.h"
#include "dump/dump_notes.h"
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/interrupt_signals.h"

namespace prog48 {

namespace {

std::string seconds(std::uint64_t ns, const Clock& clock) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
  return clock.simulated() ? text + std::string(" of simulated time") : text;
}

// Fewest, median and most of the pulses the verify phase gave, and how many needed more than one.
std::string pulsesNeededText(std::vector<int> needed) {
  if (needed.empty()) return "";
  std::sort(needed.begin(), needed.end());
  const auto more = std::count_if(needed.begin(), needed.end(), [](int n) { return n > 1; });
  return "; verify phase: fewest " + std::to_string(needed.front()) + ", median " +
         std::to_string(needed[needed.size() / 2]) + ", most " + countText(std::uint64_t(needed.back()), "pulse") +
         ", " + countText(std::uint64_t(more), "location") + " needed more than one";
}

// What write is to do: the locations to program (with what the first read saw
// at each, -1 where its passes disagreed), and those that cannot take their byte.
struct WritePlan {
  std::vector<std::uint32_t> toProgram;
  std::vector<int> firstRead;
  std::vector<Difference> conflicts;
};

// A location that gained bits though no pulse reached it: what the first read
// saw there, and the bits it reads set now in every read.
struct Changed {
  std::uint32_t address = 0;
  std::uint8_t first = 0;
  std::uint8_t now = 0;
};

// The reads that confirm a change: a bit that comes and goes is a wavering
// read, which the read-back judges, not a bit the chip took.
constexpr int CHANGE_CONFIRMING_READS = 16;

// What the pulses gave: the pulses each location's verify phase needed, the
// pulses it took in all (over-programming too), and the locations the verify
// phase gave up on after its most pulses, in ascending order.
struct Pulsed {
  std::vector<int> needed;
  std::vector<std::uint64_t> total;
  std::vector<std::uint32_t> notTaken;
};

WritePlan planWrite(const CommandRun& run, const std::vector<std::uint32_t>& addresses, const Reading& before) {
  // Only ultraviolet light clears a bit: a location holding one the image lacks
  // cannot take it. A bit some pass read clear may be a wavering read, not a set bit.
  WritePlan plan;
  std::size_t nextUnstable = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int wanted = run.prepared.image.cells[addresses[i]];
    if ((before.setInEvery[i] & ~wanted) != 0) plan.conflicts.push_back({addresses[i], before.setInEvery[i], wanted});
    // An unstable location cannot be said to hold its byte: it is programmed like the others.
    const bool unstable =
        nextUnstable < before.unstable.size() && before.unstable[nextUnstable].address == addresses[i];
    if (unstable) ++nextUnstable;
    if (before.values[i] != wanted || unstable || run.args.noSkip) {
      plan.toProgram.push_back(addresses[i]);
      plan.firstRead.push_back(unstable ? -1 : before.values[i]);
    }
  }
  return plan;
}

// Read again just before its first pulse, the location holds what the first
// read saw: bits it gained meanwhile came through another address (a smaller
// part repeats its locations higher up) or by themselves, and a further pulse
// could only add to the damage.
std::optional<Changed> changedSinceFirstRead(AdapterPort& adapter, std::uint32_t address, int firstRead) {
  if (firstRead < 0) return std::nullopt;
  const auto at = static_cast<std::uint16_t>(address);
  std::uint8_t gained = static_cast<std::uint8_t>(readLocation(adapter, at) & ~firstRead);
  std::uint8_t now = 0xFF;
  for (int i = 0; i < CHANGE_CONFIRMING_READS && gained != 0; ++i) {
    const std::uint8_t again = readLocation(adapter, at);
    gained &= again;
    now &= again;
  }
  if (gained == 0) return std::nullopt;
  return Changed{address, static_cast<std::uint8_t>(firstRead), now};
}

// Why the write stopped: a location above a smaller part's last that reads
// what its alias below was given names that part; otherwise the location changed by itself.
std::string changeText(const CommandRun& run, const Changed& changed, const std::vector<std::uint32_t>& programmed) {
  const Chip& named = *run.args.chip;
  const std::string at = addressText(changed.address);
  for (const Chip& part : CHIPS) {
    if (part.line != named.line || part.kind != named.kind || part.locations >= named.locations ||
        changed.address < part.locations) {
      continue;
    }
    const std::uint32_t alias = changed.address & (part.locations - 1);
    if (!std::binary_search(programmed.begin(), programmed.end(), alias) ||
        changed.now != run.prepared.image.cells[alias]) {
      continue;
    }
    const std::string last = addressText(part.locations - 1);
    return at + " now reads what " + addressText(alias) + " was given: the part in the socket may be " +
           chipWithArticle(part) + " (its " + groupedCount(part.locations) + " locations repeat above " + last + "); " +
           (programmed.back() < part.locations
                ? "nothing past " + last + " was programmed"
                : "the locations programmed past " + last + " were pulsed at their aliases below it");
  }
  return at + " changed though no pulse reached it (the first read saw " + byteText(changed.first) + ", it reads " +
         byteText(changed.now) + " now): a cell that changes by itself, or another part than " +
         chipWithArticle(named) + " in the socket";
}

// --map's picture of a plan: the bits each location holds that the image lacks.
std::vector<int> heldBitsMap(const CommandRun& run, const std::vector<std::uint32_t>& addresses,
                             const Reading& before) {
  std::vector<int> map = run.unexaminedMap();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    map[addresses[i]] = std::popcount(unsigned(before.setInEvery[i] & ~run.prepared.image.cells[addresses[i]]) & 0xFFu);
  }
  return map;
}

// --map's picture of the pulses: each programmed location's, 0 for one skipped.
std::vector<int> pulsesMap(const CommandRun& run, const std::vector<std::uint32_t>& addresses,
                           const std::vector<std::uint32_t>& toProgram, const Pulsed& pulsed) {
  std::vector<int> map = run.unexaminedMap();
  for (const std::uint32_t a : addresses) map[a] = 0;
  for (std::size_t i = 0; i < pulsed.needed.size(); ++i) map[toProgram[i]] = pulsed.needed[i];
  return map;
}

// "after programming 13 of 64 locations; the last programmed was 0x00c".
std::string programmedSoFar(const std::vector<std::uint32_t>& toProgram, std::size_t done) {
  return done == 0 ? std::string("before the first location was programmed")
                   : "after programming " + std::to_string(done) + " of " + countText(toProgram.size(), "location") +
                         "; the last programmed was " + addressText(toProgram[done - 1]);
}

// 0, EXIT_INTERRUPTED after saying how far it got, or EXIT_CHIP_CHANGED with
// the location that changed before its first pulse. A port that batches may
// still be making the last locations' pulses: how far it got is what the port
// has made, and an interrupt waits for the location in hand.
int programAll(CommandRun& run, const WritePlan& plan, CountingClock& pulses, Pulsed& pulsed,
               std::optional<Changed>& changed) {
  const std::vector<std::uint32_t>& toProgram = plan.toProgram;
  Progress progress(run.bar(), run.word(), static_cast<std::uint32_t>(toProgram.size()), run.clock);
  // What is left takes at least its pulses: one and the over-programming each.
  const Chip& chip = *run.args.chip;
  const std::uint64_t perLocationNs = std::uint64_t{1u + unsigned(chip.overprogramFactor)} * chip.pulseNs();
  PortIo& port = run.adapter().port();
  std::vector<std::uint64_t> ends;  // the accesses asked once each location's were
  std::uint32_t done = 0;
  try {
    for (const std::uint32_t a : toProgram) {
      if (interrupt_signals::raised()) {
        port.settle();
        progress.clear();
        return run.interrupted(programmedSoFar(toProgram, done));
      }
      changed = changedSinceFirstRead(run.adapter(), a, plan.firstRead[done]);
      if (changed) {
        port.settle();
        progress.clear();
        return EXIT_CHIP_CHANGED;
      }
      pulses.location = a;
      const std::uint64_t pulsesBefore = pulses.pauses;
      // The verify phase waits for the byte itself, so each location gets the pulses it needs.
      const VerifyPhase phase =
          programLocation(run.adapter(), pulses, chip, static_cast<std::uint16_t>(a),
                          static_cast<std::uint8_t>(run.prepared.image.cells[a]), StopTest::Equal);
      ends.push_back(port.accessesAsked());
      pulsed.needed.push_back(phase.pulses);
      pulsed.total.push_back(pulses.pauses - pulsesBefore);
      if (!phase.passed) pulsed.notTaken.push_back(a);
      ++done;
      progress.update(done, static_cast<std::int64_t>(std::uint64_t{toProgram.size() - done} * perLocationNs));
    }
    // The last pulses made and measured before they are counted.
    port.settle();
  } catch (PortFailure& failure) {
    // The port's reason, then how far the write got by what the port made.
    progress.clear();
    report::error(failure.what);
    failure.what.clear();
    const auto made = std::upper_bound(ends.begin(), ends.end(), port.accessesMade()) - ends.begin();
    report::error(run.word() + " ended " + programmedSoFar(toProgram, static_cast<std::size_t>(made)) +
                  " (as the port acknowledged them); nothing programmed is lost");
    run.report.count("programmed", static_cast<std::uint64_t>(made));
    throw;
  }
  return 0;
}

// The report's pulses: how many in all, the verify phase's statistics, each
// location's pulses and each that ran long.
void reportPulses(CommandRun& run, const std::vector<std::uint32_t>& toProgram, const CountingClock& pulses,
                  const Pulsed& pulsed, std::uint64_t tookNs) {
  nlohmann::json report = {{"total", pulses.pauses},
                           {"seconds", static_cast<double>(tookNs) / 1e9},
                           {"simulated_time", run.clock.simulated()},
                           {"pulse_ms", static_cast<double>(run.args.chip->pulseNs()) / 1e6},
                           {"long_limit_ms", static_cast<double>(run.args.chip->longPulseNs()) / 1e6}};
  if (!pulsed.needed.empty()) {
    std::vector<int> needed = pulsed.needed;
    std::sort(needed.begin(), needed.end());
    report["verify_phase"] = {
        {"fewest", needed.front()},
        {"median", needed[needed.size() / 2]},
        {"most", needed.back()},
        {"more_than_one", std::count_if(needed.begin(), needed.end(), [](int n) { return n > 1; })}};
  }
  nlohmann::json each = nlohmann::json::array();
  for (std::size_t i = 0; i < pulsed.needed.size(); ++i) {
    nlohmann::json entry = addressJson(toProgram[i]);
    entry["total"] = pulsed.total[i];
    entry["verify_phase"] = pulsed.needed[i];
    each.push_back(entry);
  }
  report["locations"] = each;
  nlohmann::json long_ = nlohmann::json::array();
  for (const CountingClock::LongPulse& p : pulses.longOnes) {
    nlohmann::json entry = addressJson(p.location);
    entry["ms"] = static_cast<double>(p.ns) / 1e6;
    long_.push_back(entry);
  }
  report["long"] = long_;
  run.report.field("pulses") = report;
}

// --verbose: each programmed location's pulses, and each run of locations skipped as already holding their bytes.
void tellEachLocation(CommandRun& run, const std::vector<std::uint32_t>& addresses, const WritePlan& plan,
                      const Pulsed& pulsed) {
  nlohmann::json skipped = nlohmann::json::array();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first and last of each skipped run
  for (const std::uint32_t a : addresses) {
    if (std::binary_search(plan.toProgram.begin(), plan.toProgram.end(), a)) continue;
    if (!runs.empty() && runs.back().second + 1 == a) {
      runs.back().second = a;
    } else {
      runs.emplace_back(a, a);
    }
  }
  for (const auto& [first, last] : runs) {
    skipped.push_back(
        {{"first", first}, {"first_hex", addressText(first)}, {"last", last}, {"last_hex", addressText(last)}});
  }
  run.report.field("skipped_ranges") = skipped;
  if (!run.args.verbose) return;
  for (std::size_t i = 0; i < pulsed.needed.size(); ++i) {
    report::note("  " + addressText(plan.toProgram[i]) + ": " + countText(std::uint64_t(pulsed.needed[i]), "pulse") +
                 " in the verify phase");
  }
  for (const auto& [first, last] : runs) {
    report::note("  " + addressText(first) + (first == last ? "" : " to " + addressText(last)) +
                 ": skipped, already held");
  }
}

void tellLongPulses(const CommandRun& run, const Chip& chip, const CountingClock& pulses) {
  if (pulses.longPulses == 0) return;
  char longest[32];
  std::snprintf(longest, sizeof longest, "%.0f ms", static_cast<double>(pulses.longestNs) / 1e6);
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g ms", static_cast<double>(chip.longPulseNs()) / 1e6);
  report::warning(run.word() + ": " + countText(pulses.longPulses, "pulse") + " ran past " + limit + ", the longest " +
                  longest + " at " + addressText(pulses.longestAt) + ": the chip may be damaged by them (" +
                  pulses.longPauseCause() + ")");
}

// The write stopped at a changed location: why, how far it got, and in the
// report the location and the counts of what was done; nothing is read back.
int stopForChange(CommandRun& run, const std::vector<std::uint32_t>& addresses, const WritePlan& plan,
                  const Pulsed& pulsed, const Changed& changed) {
  const std::size_t done = pulsed.needed.size();
  const std::vector<std::uint32_t> programmed(plan.toProgram.begin(), plan.toProgram.begin() + done);
  report::error(run.word() + " stopped: " + changeText(run, changed, programmed));
  report::error(run.word() + ": stopped " + programmedSoFar(plan.toProgram, done) + "; no pulse reached " +
                addressText(changed.address) + " or any location after it");
  run.report.count("programmed", done - pulsed.notTaken.size());
  run.report.count("failed", pulsed.notTaken.size());
  run.report.count("not_programmed", plan.toProgram.size() - done);
  run.report.count("skipped", addresses.size() - plan.toProgram.size());
  nlohmann::json entry = addressJson(changed.address);
  entry["first_read"] = changed.first;
  entry["now"] = changed.now;
  run.report.field("changed") = entry;
  return run.mapped(EXIT_CHIP_CHANGED, MapKind::Pulses, pulsesMap(run, addresses, plan.toProgram, pulsed));
}

}  // namespace

int runWrite(CommandRun& run) {
  const Chip& chip = *run.args.chip;
  if (chip.kind != ChipKind::Eprom) {
    report::error(run.word() + ": " + chipWithArticle(chip) + " is a mask ROM: it is read, never programmed");
    return EXIT_USAGE;
  }
  if (!chip.programs()) {
    report::error(run.word() + ": the " + std::string(chip.name) + " " + std::string(chip.readOnlyWhy) +
                  ": it can be read, not programmed");
    return EXIT_USAGE;
  }
  const std::uint64_t started = run.clock.nowNs();
  const ChipImage& image = run.prepared.image;
  const auto addresses = image.filledAddresses();
  run.report.image(image, formatRow(run.prepared.format).option);
  run.report.count("locations", addresses.size());
  Reading before;
  if (!run.readPasses(addresses, WRITE_READ_BACK_PASSES, "check", before)) {
    run.report.count("programmed", 0);
    return run.interrupted("while reading the chip; nothing programmed");
  }
  const WritePlan plan = planWrite(run, addresses, before);
  if (!plan.conflicts.empty()) {
    report::error(run.word() + " refused: " + countText(plan.conflicts.size(), "location") +
                  (plan.conflicts.size() == 1 ? " holds" : " hold") +
                  " bits the image lacks (programming only sets bits; erase the chip first" +
                  (run.args.eraseCommand.empty() ? "" : ": " + run.args.eraseCommand) + ")");
    run.listDifferences("conflicts", plan.conflicts, "chip", WithImage::Yes);
    run.report.count("conflicting", plan.conflicts.size());
    run.report.count("programmed", 0);
    return run.mapped(EXIT_CHIP_CONFLICT, MapKind::HeldBits, heldBitsMap(run, addresses, before));
  }
  const bool dry = run.args.dryRun;
  if (!before.unstable.empty()) {
    report::note(run.word() + ": " + ofLocations(before.unstable.size(), addresses.size()) + " unstable over " +
                 countText(WRITE_READ_BACK_PASSES, "pass", "passes") + " before programming; " +
                 (dry ? "would be programmed" : "programmed") + " like the others");
    run.listUnstable(before, WRITE_READ_BACK_PASSES, report::Shown::UnlessQuiet, "unstable_before");
    run.report.count("unstable_before", before.unstable.size());
  }
  if (dry) {
    run.report.count("would_program", plan.toProgram.size());
    run.report.count("would_skip", addresses.size() - plan.toProgram.size());
    report::note(run.word() + ": would program " + std::to_string(plan.toProgram.size()) + ", skip " +
                 std::to_string(addresses.size() - plan.toProgram.size()) + " (--dry-run: nothing programmed)");
    return run.mapped(EXIT_DONE, MapKind::HeldBits, heldBitsMap(run, addresses, before));
  }
  CountingClock pulses(run.clock, chip.longPulseNs());
  Pulsed pulsed;
  std::optional<Changed> changed;
  // An interrupted write reports what it did: the locations pulsed so far, and those it had no need to.
  const auto interruptedAfterPulses = [&](int status) {
    run.report.count("programmed", pulsed.needed.size());
    run.report.count("skipped", addresses.size() - plan.toProgram.size());
    run.report.count("to_program", plan.toProgram.size());
    return status;
  };
  if (const int status = programAll(run, plan, pulses, pulsed, changed); status != 0) {
    reportPulses(run, plan.toProgram, pulses, pulsed, run.clock.nowNs() - started);
    if (!changed) return interruptedAfterPulses(status);
    return stopForChange(run, addresses, plan, pulsed, *changed);
  }

  const auto span = spanOf(image);
  Reading after;
  if (!run.readPasses(span, WRITE_READ_BACK_PASSES, "verify", after)) {
    reportPulses(run, plan.toProgram, pulses, pulsed, run.clock.nowNs() - started);
    return interruptedAfterPulses(run.interrupted("while verifying what was programmed"));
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
                              std::to_string(failed.size()) + " failed; " + countText(pulses.pauses, "pulse") + " in " +
                              seconds(run.clock.nowNs() - started, run.clock) + pulsesNeededText(pulsed.needed);
  run.report.count("programmed", programmed);
  run.report.count("skipped", skipped);
  run.report.count("failed", failed.size());
  run.report.count("unstable", after.unstable.size());
  reportPulses(run, plan.toProgram, pulses, pulsed, run.clock.nowNs() - started);
  tellLongPulses(run, chip, pulses);
  const std::vector<int> map = pulsesMap(run, addresses, plan.toProgram, pulsed);
  if (failed.empty() && after.unstable.empty()) {
    report::note(run.word() + ": " + summary);
    tellEachLocation(run, addresses, plan, pulsed);
    run.tellChecksums(checksumsOf(after.values));
    return run.mapped(EXIT_DONE, MapKind::Pulses, map);
  }
  report::error(run.word() + ": " + summary);
  tellEachLocation(run, addresses, plan, pulsed);
  run.listDifferences("failed", failed, "chip", WithImage::Yes);
  if (after.unstable.empty()) return run.mapped(EXIT_DIFFERENT, MapKind::Pulses, map);
  run.tellUnstable(after, span.size(), WRITE_READ_BACK_PASSES);
  run.tellNoChecksums();
  return run.mapped(EXIT_UNSTABLE, MapKind::Pulses, map);
}

}  // namespace prog48
