// blank: the range read once; every location must read 00, and what is left
// programmed is counted bit by bit, as an erase short of its time leaves it.
#include <bit>

#include "commands/command_run.h"
#include "dump/erase_progress.h"
#include "system/count_text.h"
#include "system/exit_status.h"

namespace prog48 {

int runBlank(CommandRun& run) {
  const std::uint32_t count = run.args.rangeCount();
  const auto addresses = rangeOf(run.args.start, count);
  run.report.range(run.args.start, count);
  run.report.count("locations", count);
  Reading reading;
  if (!run.readPasses(addresses, 1, run.word().c_str(), reading)) return run.interrupted("during the blank check");
  const std::vector<std::uint8_t>& chip = reading.values;
  std::vector<Difference> programmed;
  std::vector<int> map = run.unexaminedMap();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (chip[i] != 0) programmed.push_back({addresses[i], chip[i], 0});
    map[addresses[i]] = std::popcount(chip[i]);
  }
  const EraseProgress progress = eraseProgressOf(chip);
  run.report.count("programmed", programmed.size());
  run.report.count("programmed_bits", progress.bits);
  if (programmed.empty()) {
    report::note(run.word() +
                 (count == 1 ? ": the 1 location reads 00" : ": all " + countText(count, "location") + " read 00"));
    run.noteAllErased(chip);
    return run.mapped(EXIT_DONE, MapKind::ProgrammedBits, map);
  }
  report::error(run.word() + ": " + ofLocations(programmed.size(), count) + " programmed, " +
                eraseProgressText(progress));
  run.report.field("nearly_erased") = progress.nearlyErased;
  run.listDifferences("programmed", programmed, "reads", WithImage::No);
  return run.mapped(EXIT_DIFFERENT, MapKind::ProgrammedBits, map);
}

}  // namespace prog48
