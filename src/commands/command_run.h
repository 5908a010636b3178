// CommandRun: what a command's run function is handed (its arguments, its
// prepared image, the adapter or the port's backends, the clock) and the steps the
// commands share: read passes with their progress bar, the listings under an
// error, the notes every command gives the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/adapter_port.h"
#include "commands/commands.h"
#include "commands/difference.h"
#include "commands/run_report.h"
#include "dump/checksums.h"
#include "dump/chip_map.h"
#include "dump/dump_identity.h"
#include "dump/read_passes.h"
#include "port/port_backend.h"
#include "system/clock.h"
#include "system/report.h"

namespace prog48 {

// How many locations a read pass asks for ahead of the one whose bytes it
// takes: enough to cover a USB round trip of a serial bridge many times over.
inline constexpr std::size_t READ_AHEAD_LOCATIONS = 64;

// A listing's lines name the image's byte too, or only the chip's.
enum class WithImage { No, Yes };

// Where the chip's bytes at addresses differ from the image's.
std::vector<Difference> differencesOf(const std::vector<std::uint32_t>& addresses,
                                      const std::vector<std::uint8_t>& chip, const ChipImage& image);
// "1 of 4 locations is", "2 of 4 locations are".
std::string ofLocations(std::size_t some, std::size_t of);
// Every location from start on, count of them, in ascending order.
std::vector<std::uint32_t> rangeOf(std::uint32_t start, std::uint32_t count);
// The image's span, from its first filled location to its last, holes
// included: what verify and write read, so that the checksums' holes are read
// in the same passes as the rest.
std::vector<std::uint32_t> spanOf(const ChipImage& image);
// The values a reading of the image's span gave at the image's filled locations.
std::vector<std::uint8_t> filledValues(const ChipImage& image, const std::vector<std::uint32_t>& filled,
                                       const Reading& span);

// The --dat lists and the --roms files, as identifyDump takes them.
Lookups lookupsOf(const Arguments& args);
// The identity's lines under a command's summary (not under --quiet); a list
// that could not be read is said as an error where it makes the status
// (identify), otherwise as a warning, so --quiet never hides it.
enum class ListFailure { Error, Warning };
void tellIdentity(const DumpIdentity& identity, ListFailure failure);

class CommandRun {
 public:
  // adapter: the port's, for a command that drives it; backends: the program's, for one that does not.
  CommandRun(const Arguments& args, const PreparedCommand& prepared, AdapterPort* adapter, const PortBackends* backends,
             Clock& clock, RunReport& report);

  const Arguments& args;
  const PreparedCommand& prepared;
  Clock& clock;
  RunReport& report;  // what the run found, filled as it is said
  AdapterPort& adapter() { return *adapter_; }
  const PortBackends& backends() { return *backends_; }
  // Whether the progress bar is drawn: not under --quiet, and only on a terminal.
  bool bar() const { return bar_; }

  // The command's word, as its row has it and its messages begin with it.
  std::string word() const { return std::string(args.command->word); }
  // The image's name as messages show it ("standard input" for -).
  std::string shownImage() const;
  // A listing under an error: the first LISTED_DIFFERENCES of count lines, then
  // how many more; every line under --verbose.
  template <typename LineOf>
  void listFirst(std::size_t count, LineOf lineOf, report::Shown shown = report::Shown::Always) {
    const std::size_t listed = args.verbose ? count : std::min(count, LISTED_DIFFERENCES);
    for (std::size_t i = 0; i < listed; ++i) report::note("  " + lineOf(i), shown);
    if (count > listed) report::note("  and " + std::to_string(count - listed) + " more", shown);
  }
  // The listing, and the report's list of that name.
  void listDifferences(std::string_view list, const std::vector<Difference>& differences, const char* chipName,
                       WithImage withImage);
  // The checksum line, and the report's checksums.
  void tellChecksums(const Checksums& sums);
  // passes whole passes over addresses, in ascending order each; false when an interrupt came first.
  bool readPasses(const std::vector<std::uint32_t>& addresses, int passes, const char* label, Reading& reading);
  // "<command>: N of M locations are unstable over P passes" and more, then the first of them.
  void tellUnstable(const Reading& reading, std::size_t of, int passes, const std::string& more = "");
  // Into the report's list of that name.
  void listUnstable(const Reading& reading, int passes, report::Shown shown, std::string_view list = "unstable");
  // Why a verify or write that found unstable locations gives no checksums.
  void tellNoChecksums();
  // Said once when a whole range read 00: an empty socket or a missing adapter reads so too.
  void noteAllErased(const std::vector<std::uint8_t>& values);
  // --map's values before the command marks what it found: no location examined.
  std::vector<int> unexaminedMap() const;
  // The run's status once --map's picture of values is written: a map that
  // cannot be is told, and the status is then EXIT_CANNOT_WRITE if it was EXIT_DONE.
  int mapped(int status, MapKind kind, const std::vector<int>& values);
  // EXIT_INTERRUPTED, after "interrupted " and what.
  int interrupted(const std::string& what);

 private:
  AdapterPort* adapter_;
  const PortBackends* backends_;
  bool bar_;
};

}  // namespace prog48
