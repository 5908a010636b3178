// The steps the commands share, and the run of a command by its row.
#include "commands/command_run.h"

#include <sys/auxv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"
#include "commands/progress.h"
#include "dump/checksums.h"
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/interrupt_signals.h"
#include "system/standard_streams.h"

namespace prog48 {

std::vector<Difference> differencesOf(const std::vector<std::uint32_t>& addresses,
                                      const std::vector<std::uint8_t>& chip, const ChipImage& image) {
  std::vector<Difference> differences;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int wanted = image.cells[addresses[i]];
    if (chip[i] != wanted) differences.push_back({addresses[i], chip[i], wanted});
  }
  return differences;
}

namespace {

// Where the lists' indexes are kept: $XDG_CACHE_HOME/prog48, else
// ~/.cache/prog48; none with --no-cache, and none while the program holds
// set-user-ID rights (AT_SECURE): another user's cache is never read or made.
std::string indexFolderOf(const Arguments& args) {
  if (args.noCache || ::getauxval(AT_SECURE) != 0) return "";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/prog48";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.cache/prog48";
}

}  // namespace

Lookups lookupsOf(const Arguments& args) {
  Lookups where;
  where.indexFolder = indexFolderOf(args);
  for (const std::string& list : args.lists) where.lists.push_back({list, shownName(list, Stream::Input)});
  for (const std::string& roms : args.roms) where.roms.push_back({roms, roms});
  return where;
}

void tellIdentity(const DumpIdentity& identity, ListFailure failure) {
  for (const std::string& line : identity.lines) {
    const bool refused = std::any_of(identity.lists.begin(), identity.lists.end(), [&](const ListIdentity& list) {
      return list.read.failed() && list.read.message == line;
    });
    if (!refused) {
      report::note("  " + line);
    } else if (failure == ListFailure::Error) {
      report::error(line);
    } else {
      report::warning(line);
    }
  }
}

std::string ofLocations(std::size_t some, std::size_t of) {
  return std::to_string(some) + " of " + countText(of, "location") + (some == 1 ? " is" : " are");
}

std::vector<std::uint32_t> rangeOf(std::uint32_t start, std::uint32_t count) {
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t a = start; a < start + count; ++a) addresses.push_back(a);
  return addresses;
}

std::vector<std::uint32_t> spanOf(const ChipImage& image) {
  return rangeOf(image.first(), image.end() - image.first());
}

std::vector<std::uint8_t> filledValues(const ChipImage& image, const std::vector<std::uint32_t>& filled,
                                       const Reading& span) {
  std::vector<std::uint8_t> values;
  values.reserve(filled.size());
  const std::uint32_t first = image.first();
  for (const std::uint32_t a : filled) values.push_back(span.values[a - first]);
  return values;
}

CommandRun::CommandRun(const Arguments& args, const PreparedCommand& prepared, AdapterPort* adapter,
                       const PortBackends* backends, Clock& clock, RunReport& report)
    : args(args),
      prepared(prepared),
      clock(clock),
      report(report),
      adapter_(adapter),
      backends_(backends),
      bar_(!args.quiet && standard_streams::errorIsTerminal()) {}

std::string CommandRun::shownImage() const { return shownName(args.file, Stream::Input); }

void CommandRun::listDifferences(std::string_view list, const std::vector<Difference>& differences,
                                 const char* chipName, WithImage withImage) {
  report.locations(list, differences);
  listFirst(differences.size(), [&](std::size_t i) {
    const Difference& d = differences[i];
    return addressText(d.address) + ": " + chipName + " " + byteText(d.chip) +
           (withImage == WithImage::Yes ? ", image " + byteText(d.image) : "") +
           (d.notTaken ? " (not read back after " + countText(std::uint64_t(args.chip->mostPulses), "pulse") + ")"
                       : "");
  });
}

bool CommandRun::readPasses(const std::vector<std::uint32_t>& addresses, int passes, const char* label,
                            Reading& reading) {
  std::vector<std::vector<std::uint8_t>> all;
  const std::string shown = passes == 1 ? std::string(label) : std::string(label) + " x" + std::to_string(passes);
  Progress progress(bar_, shown, static_cast<std::uint32_t>(addresses.size()) * static_cast<std::uint32_t>(passes),
                    clock);
  PortIo& port = adapter().port();
  std::uint32_t done = 0;
  std::vector<QueuedRead> queued(addresses.size());
  std::vector<std::uint64_t> ends(addresses.size());  // accesses asked once each location's were
  for (int pass = 0; pass < passes; ++pass) {
    all.emplace_back();
    all.back().reserve(addresses.size());
    // Locations are asked for ahead of the one whose bytes are taken, so a
    // port that batches has many on their way per round trip.
    const auto takeUpTo = [&](std::size_t count) {
      if (count <= all.back().size()) return;
      port.settleThrough(ends[count - 1]);
      while (all.back().size() < count) {
        all.back().push_back(queued[all.back().size()].byte());
        progress.update(++done);
      }
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (interrupt_signals::raised()) {
        port.settle();
        return false;
      }
      queueReadLocation(adapter(), static_cast<std::uint16_t>(addresses[i]), queued[i]);
      ends[i] = port.accessesAsked();
      // A port that makes each access at once has every value in place already.
      const std::size_t ahead = ends[i] == 0 ? 0 : READ_AHEAD_LOCATIONS;
      if (i + 1 > ahead) takeUpTo(i + 1 - ahead);
    }
    takeUpTo(addresses.size());
  }
  reading = majorityOf(addresses, all);
  return true;
}

void CommandRun::tellChecksums(const Checksums& sums) {
  report::note("  " + checksumLine(sums));
  report.checksums(sums);
}

void CommandRun::tellUnstable(const Reading& reading, std::size_t of, int passes, const std::string& more) {
  report::error(word() + ": " + ofLocations(reading.unstable.size(), of) + " unstable over " +
                countText(std::uint64_t(passes), "pass", "passes") + more);
  listUnstable(reading, passes, report::Shown::Always);
}

void CommandRun::listUnstable(const Reading& reading, int passes, report::Shown shown, std::string_view list) {
  const std::vector<Unstable>& unstable = reading.unstable;
  report.unstable(list, reading, passes);
  const auto bytes = [](const std::vector<std::uint8_t>& values) {
    std::string text;
    for (const std::uint8_t v : values) text += (text.empty() ? "" : ", ") + byteText(v);
    return text;
  };
  listFirst(
      unstable.size(),
      [&](std::size_t i) {
        return addressText(unstable[i].address) + ": read " + bytes(unstable[i].seen) +
               (args.verbose ? "; pass by pass " + bytes(unstable[i].eachPass) : "");
      },
      shown);
}

void CommandRun::tellNoChecksums() {
  report::note("  no checksums: the unstable locations read differently from pass to pass", report::Shown::Always);
}

void CommandRun::noteAllErased(const std::vector<std::uint8_t>& values) {
  if (values.empty() || std::any_of(values.begin(), values.end(), [](std::uint8_t v) { return v != 0; })) return;
  report::note("  " + oneValueNote(0x00));
}

std::vector<int> CommandRun::unexaminedMap() const { return std::vector<int>(args.chip->locations, NOT_EXAMINED); }

int CommandRun::mapped(int status, MapKind kind, const std::vector<int>& values) {
  if (args.map.empty()) return status;
  const int error =
      writeChipMap(args.map, kind, args.command->word, args.chip->locations, values, args.chip->mostPulses);
  if (error == 0) return status;
  // A FIFO whose reader never came, or a reader that took nothing: the signal ends the run.
  if (error == EINTR) return interrupted("while the map " + args.map + " waited for its reader; it is not written");
  report::error("cannot write the map " + args.map + ": " + std::strerror(error));
  return status == EXIT_DONE ? EXIT_CANNOT_WRITE : status;
}

int CommandRun::interrupted(const std::string& what) {
  report::error("interrupted " + what);
  return EXIT_INTERRUPTED;
}

int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock,
               RunReport& report) {
  report::setQuiet(args.quiet);
  CommandRun run(args, prepared, &adapter, nullptr, clock, report);
  try {
    return args.command->run(run);
  } catch (const PortFailure& failed) {
    // Said here unless the command said it with how far it got.
    if (!failed.what.empty()) report::error(failed.what);
    throw;
  }
}

int runCommand(const Arguments& args, const PreparedCommand& prepared, AdapterPort& adapter, Clock& clock) {
  RunReport unread;
  return runCommand(args, prepared, adapter, clock, unread);
}

int runWithoutPort(const Arguments& args, const PortBackends& backends, RunReport& report) {
  report::setQuiet(args.quiet);
  const PreparedCommand none;
  CommandRun run(args, none, nullptr, &backends, backends.rows.front()->clock(), report);
  const int status = args.command->run(run);
  // The only file ports and erase read is the one the port's options name.
  if (args.command->port != PortUse::None && (status == EXIT_BAD_IMAGE || status == EXIT_NO_IMAGE)) {
    report.portFileAtFault(args);
  }
  return status;
}

int runWithoutPort(const Arguments& args, const PortBackends& backends) {
  RunReport unread;
  return runWithoutPort(args, backends, unread);
}

}  // namespace prog48
