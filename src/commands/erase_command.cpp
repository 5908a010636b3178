// erase (prog48-sim only): the simulated chip erased in its chip file, as an
// ultraviolet eraser leaves a real one, or with a few stray bits left
// (--partial) as an erase short of its time does, so blank's erase progress
// can be tried.
#include "commands/command_run.h"
#include "system/count_text.h"
#include "system/exit_status.h"

namespace prog48 {

int runErase(CommandRun& run) {
  const Chip& chip = *run.args.chip;
  if (chip.kind != ChipKind::Eprom) {
    report::error(run.word() + ": " + chipWithArticle(chip) +
                  " is a mask-ROM part: its program is made with the chip, "
                  "and no light erases it");
    return EXIT_USAGE;
  }
  const Erasure erased = run.backends().rows.front()->erase(run.args.port, run.args.partial);
  if (erased.failed()) {
    reportFailure(run.args, erased);
    return erased.status;
  }
  run.report.chip(erased.part);
  run.report.count("locations", erased.locations);
  run.report.count("stray_bits", erased.strayBits);
  const std::string locations = countText(erased.locations, "location");
  if (!run.args.partial) {
    report::note(run.word() + ": all " + locations + " erased (read 00)");
  } else if (erased.heldBits == 0) {
    report::note(run.word() + ": the chip held no programmed bit: all " + locations + " read 00");
  } else if (erased.strayBits == erased.heldBits) {
    report::note(run.word() + ": the chip held " + countText(erased.heldBits, "bit") + ": all left (--partial " +
                 std::to_string(*run.args.partial) + ")");
  } else {
    report::note(run.word() + ": " + locations + " erased but " + countText(erased.strayBits, "programmed bit") +
                 " of " + std::to_string(erased.heldBits) + " left at random (--partial)");
  }
  return EXIT_DONE;
}

}  // namespace prog48
