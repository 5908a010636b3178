// read: the range in passes into an image file, each bit as most passes read
// it; its checksums, and the unstable locations, said.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/command_run.h"
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/standard_streams.h"
#include "system/whole_file.h"

namespace prog48 {

int runRead(CommandRun& run) {
  const Arguments& args = run.args;
  const std::uint32_t count = args.rangeCount();
  const ImageFormat format = args.format != ImageFormat::Guess ? args.format : formatForName(args.file);
  run.report.range(args.start, count);
  run.report.format(formatRow(format).option);
  run.report.count("locations", count);
  Reading reading;
  if (!run.readPasses(rangeOf(args.start, count), args.passes, run.word().c_str(), reading)) {
    return run.interrupted("while reading " + countText(count, "location") + "; nothing written");
  }
  run.report.count("unstable", reading.unstable.size());
  const std::vector<std::uint8_t>& values = reading.values;
  const ImageText made = formatImage(values, args.start, format, srecordAddressBytes(args.file));
  const std::string& bytes = made.bytes;
  const std::string target = shownName(args.file, Stream::Output);
  if (made.failed()) {
    report::error("cannot write " + target + ": " + made.message);
    return EXIT_CANNOT_WRITE;
  }
  if (const int error = whole_file::writeAll(args.file, bytes); error != 0) {
    if (error == EINTR) return run.interrupted("while writing " + target + "; it was not written whole");
    if (error == EPIPE && args.file == whole_file::STANDARD_STREAM) {
      standard_streams::noteOutputBroken();  // no message: the program ends by SIGPIPE once the port is released
      return EXIT_CANNOT_WRITE;
    }
    report::error("cannot write " + target + ": " + std::strerror(error));
    return EXIT_CANNOT_WRITE;
  }
  const std::string last = count > 1 ? " to " + addressText(args.start + count - 1) : std::string();
  report::note(run.word() + " " + countText(count, "location") +
               (count ? " (" + addressText(args.start) + last + ")" : std::string()) + " into " + target);
  const Checksums sums = checksumsOf(values);
  run.tellChecksums(sums);
  // The lists add lines, never a status: the dump is written whatever they say.
  bool erasedSaid = false;  // by the dump notes, which say it of a whole read alike
  if (count >= NOTED_DUMP_MIN || !args.lists.empty() || !args.roms.empty()) {
    const DumpIdentity identity = identifyDump(values, sums, lookupsOf(args), args.chip);
    tellIdentity(identity, ListFailure::Warning);
    run.report.dump(args.file, values.size(), identity);
    const auto& notes = identity.notes.lines;
    erasedSaid = std::find(notes.begin(), notes.end(), oneValueNote(0x00)) != notes.end();
    if (identity.interrupted())
      return run.interrupted("while looking the dump up in the lists; " + target + " is written");
  }
  if (!erasedSaid) run.noteAllErased(values);
  std::vector<int> map = run.unexaminedMap();
  std::fill_n(map.begin() + args.start, count, 0);
  for (const Unstable& u : reading.unstable) map[u.address] = bitsThatChanged(u.seen);
  if (reading.unstable.empty()) return run.mapped(EXIT_DONE, MapKind::UnstableBits, map);
  run.tellUnstable(reading, count, args.passes, "; each bit was written as most passes read it, a tie as programmed");
  return run.mapped(EXIT_UNSTABLE, MapKind::UnstableBits, map);
}

}  // namespace prog48
