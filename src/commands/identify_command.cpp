// identify: dumps already on disk, each told by its checksums (those read
// prints for the same bytes) and its notes, and looked up in the --dat lists;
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
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// A dump of another chip may be larger than any of the family's: room for a
// 64 KiB address space and more, bounded so a wrong file is not read forever.
constexpr std::uint32_t IDENTIFIED_LOCATIONS = 1u << 20;

// XML whose elements include rom: a list given after another list's --dat, taken for a dump.
bool looksLikeRomList(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || bytes[first] != '<') return false;
  for (std::size_t at = bytes.find("<rom", first); at != std::string_view::npos; at = bytes.find("<rom", at + 1)) {
    const char after = at + 4 < bytes.size() ? bytes[at + 4] : '\0';
    if (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '/' || after == '>') return true;
  }
  return false;
}

constexpr char A_LIST_AS_A_DUMP[] = "a ROM list? give each list with its own --dat";

// The dump's bytes: a raw file's as they are, an addressed image's from
// location 0 to its last filled one, holes as 00, and what is to be noted of
// how it was taken; or the failure, said.
Failure dumpOf(const Arguments& args, const std::string& file, std::vector<std::uint8_t>& dump,
               std::vector<std::string>& notes) {
  const std::string name = shownName(file, Stream::Input);
  std::string bytes;
  const int error = whole_file::readAll(file, bytes, inputLimit(args.format, IDENTIFIED_LOCATIONS));
  if (error == EINTR) return {EXIT_INTERRUPTED, "interrupted while reading " + name};
  if (error == EFBIG) {
    return {EXIT_BAD_IMAGE, name + ": larger than any dump identify takes" +
                                (looksLikeRomList(bytes) ? std::string("; ") + A_LIST_AS_A_DUMP : std::string())};
  }
  if (error != 0) return {EXIT_NO_IMAGE, "cannot read " + name + ": " + std::strerror(error)};
  // A dump is never refused as text: a chip stuck at 5A reads as letters.
  const ImageLoad load =
      loadImage(file, bytes, args.format, Placement{}, IDENTIFIED_LOCATIONS, TextContent::TakenAsRaw);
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
  const std::vector<RomListFile> lists = romListsOf(run.args);
  int worst = EXIT_DONE;
  std::size_t told = 0;
  for (const std::string& file : run.args.files) {
    // Between two dumps, however quickly each is told.
    if (interrupt_signals::raised()) return run.interrupted("after " + countText(told, "dump"));
    ++told;
    std::vector<std::uint8_t> dump;
    std::vector<std::string> taken;
    if (const Failure failed = dumpOf(run.args, file, dump, taken); failed.failed()) {
      report::error(failed.message);
      if (failed.status == EXIT_INTERRUPTED) return failed.status;
      worst = std::max(worst, failed.status);
      continue;
    }
    DumpIdentity identity = identifyDump(dump, lists);
    identity.notes.lines.insert(identity.notes.lines.begin(), taken.begin(), taken.end());
    identity.lines.insert(identity.lines.begin(), taken.begin(), taken.end());
    report::note(shownName(file, Stream::Input) + ": " + countText(dump.size(), "byte"));
    report::note("  " + checksumLine(identity.sums));
    tellIdentity(identity);
    run.report.dump(file, dump.size(), identity);
    worst = std::max(worst, identity.status());
    if (identity.status() == EXIT_INTERRUPTED) return EXIT_INTERRUPTED;
  }
  return worst;
}

}  // namespace prog48
