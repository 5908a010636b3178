// verify: the image's span read in passes and compared with the image at its
// filled locations; the checksums of the span when the chip equals it.
#include "cli/command_run.h"
#include "system/count_text.h"
#include "system/exit_status.h"

namespace prog48 {

int runVerify(CommandRun& run) {
  const ChipImage& image = run.prepared.image;
  const auto addresses = image.filledAddresses();
  const auto span = spanOf(image);
  run.report.image(image, formatRow(run.prepared.format).option);
  run.report.count("locations", addresses.size());
  Reading reading;
  if (!run.readPasses(span, run.args.passes, "verify", reading)) return run.interrupted("while verifying");
  const std::vector<Difference> differences = differencesOf(addresses, filledValues(image, addresses, reading), image);
  run.report.count("differing", differences.size());
  run.report.count("unstable", reading.unstable.size());
  if (differences.empty() && reading.unstable.empty()) {
    report::note("verify: the chip equals " + run.shownImage() + (addresses.size() == 1 ? " at its " : " at all ") +
                 countText(addresses.size(), "location"));
    run.tellChecksums(reading.values);
    if (!run.args.lists.empty()) tellIdentity(identifyDump(reading.values, romListsOf(run.args)));
    return EXIT_DONE;
  }
  if (!differences.empty()) {
    const std::size_t n = differences.size();
    report::error("verify: " + std::to_string(n) + " of " + countText(addresses.size(), "location") +
                  (n == 1 ? " differs from " : " differ from ") + run.shownImage());
    run.listDifferences("differences", differences, "chip", WithImage::Yes);
  }
  if (reading.unstable.empty()) return EXIT_DIFFERENT;
  run.tellUnstable("verify", reading, span.size(), run.args.passes);
  run.tellNoChecksums();
  return EXIT_UNSTABLE;
}

}  // namespace prog48
