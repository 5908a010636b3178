// identify: dumps already on disk (files, the files of folders, the members
// of zips), each told by its checksums (those read prints for the same bytes)
// and its notes, and looked up in the --dat lists, each read once for all;
// the highest status of them all.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_run.h"
#include "dump/checksums.h"
#include "dump/dump_identity.h"
#include "dump/found_files.h"
#include "dump/mame_lines.h"
#include "dump/rom_list.h"
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// A dump of another chip may be larger than any of the family's: room for a
// 64 KiB address space and more, bounded so a wrong file is not read forever.
constexpr std::uint32_t IDENTIFIED_LOCATIONS = 1u << 20;

constexpr char A_LIST_AS_A_DUMP[] = "a ROM list? give each list with its own --dat";

// The dump's bytes: a raw file's as they are, an addressed image's from
// location 0 to its last filled one, holes as 00, and what is to be noted of
// how it was taken; or the failure, said.
Failure dumpOf(const Arguments& args, const FoundFile& file, std::vector<std::uint8_t>& dump,
               std::vector<std::string>& notes) {
  std::string bytes;
  const std::string larger = "larger than any dump identify takes";
  if (const Failure read = readFound(file, bytes, inputLimit(args.format, IDENTIFIED_LOCATIONS), larger);
      read.failed()) {
    if (read.message != file.name + ": " + larger || !looksLikeRomList(bytes)) return read;
    return {read.status, read.message + "; " + A_LIST_AS_A_DUMP};
  }
  // A dump is never refused as text: a chip stuck at 5A reads as letters.
  const ImageLoad load =
      loadImage(file.name, bytes, args.format, Placement{}, IDENTIFIED_LOCATIONS, TextContent::TakenAsRaw);
  if (load.failed()) return load;
  if (!load.note.empty()) notes.push_back(load.note);
  if (looksLikeRomList(bytes)) notes.emplace_back(A_LIST_AS_A_DUMP);
  // end() looks for the last filled location: once, not at every location.
  const std::uint32_t end = load.image.end();
  dump.assign(end, 0);
  for (std::uint32_t a = 0; a < end; ++a) {
    if (load.image.cells[a] != IMAGE_HOLE) dump[a] = static_cast<std::uint8_t>(load.image.cells[a]);
  }
  return {};
}

}  // namespace

int runIdentify(CommandRun& run) {
  const Lookups where = lookupsOf(run.args);
  int worst = EXIT_DONE;
  // Every dump is read first, so that each list is read once for all of them.
  // A folder or a zip stands for the dumps in it; each is refused or taken alone.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> taken;
  std::vector<std::vector<std::uint8_t>> dumps;
  for (const std::string& given : run.args.files) {
    for (const FoundFile& file : foundFiles(given, shownName(given, Stream::Input))) {
      // Between two dumps, however quickly each is read.
      if (interrupt_signals::raised()) return run.interrupted("after " + countText(dumps.size(), "dump"));
      std::vector<std::uint8_t> dump;
      std::vector<std::string> notes;
      if (const Failure failed = dumpOf(run.args, file, dump, notes); failed.failed()) {
        report::error(failed.message);
        if (failed.status == EXIT_INTERRUPTED) return failed.status;
        if (failed.status > worst) run.report.fileAtFault(file.name, "dump");
        worst = std::max(worst, failed.status);
        continue;
      }
      names.push_back(file.name);
      taken.push_back(std::move(notes));
      dumps.push_back(std::move(dump));
    }
  }
  std::vector<DumpIdentity> identities = identifyDumps(dumps, where);
  for (std::size_t d = 0; d < dumps.size(); ++d) {
    DumpIdentity& identity = identities[d];
    identity.notes.lines.insert(identity.notes.lines.begin(), taken[d].begin(), taken[d].end());
    identity.lines.insert(identity.lines.begin(), taken[d].begin(), taken[d].end());
    report::note(names[d] + ": " + countText(dumps[d].size(), "byte"));
    report::note("  " + checksumLine(identity.sums));
    tellIdentity(identity, ListFailure::Error);
    if (run.args.mame) {
      // The base name of the file, or of the zip's member.
      std::string base = names[d].substr(names[d].find_last_of("/:") + 1);
      if (names[d] == shownName(std::string(whole_file::STANDARD_STREAM), Stream::Input)) base = "dump.bin";
      const bool bad = identity.blank || unsoundRead(dumps[d], identity.notes.repeatUnit);
      const MameLines lines = mameLines(base, dumps[d].size(), identity.sums, bad);
      for (const std::string& line : {lines.region, lines.romLoad, lines.software}) report::note("  " + line);
      identity.mame = lines;
    }
    run.report.dump(names[d], dumps[d].size(), identity);
    // The status is the worst file's: the report names the first that gave it.
    for (std::size_t i = 0; i < identity.lists.size(); ++i) {
      if (identity.lists[i].read.status > worst) {
        run.report.fileAtFault(where.lists[i].path, "list");
        worst = identity.lists[i].read.status;
      }
    }
    worst = std::max(worst, identity.status());
    if (identity.interrupted()) return EXIT_INTERRUPTED;
  }
  return worst;
}

}  // namespace prog48
