// verify: the image's span read in passes and compared with the image at its
// filled locations; the checksums of the span when the chip equals it.
#include <bit>

#include "commands/command_run.h"
#include "system/count_text.h"
#include "system/exit_status.h"

namespace prog48 {

namespace {

// The bits of each filled location that differ from the image, with those
// that changed between passes (in the image's holes too, which are read but not compared).
std::vector<int> mapOf(const CommandRun& run, const std::vector<std::uint32_t>& span, const Reading& reading) {
  const ChipImage& image = run.prepared.image;
  std::vector<unsigned> bits(span.size());
  for (std::size_t i = 0; i < span.size(); ++i) {
    if (image.cells[span[i]] != IMAGE_HOLE) bits[i] = unsigned(reading.values[i] ^ image.cells[span[i]]);
  }
  for (const Unstable& u : reading.unstable) bits[u.address - image.first()] |= changedBitsOf(u.seen);
  std::vector<int> map = run.unexaminedMap();
  for (std::size_t i = 0; i < span.size(); ++i) {
    if (image.cells[span[i]] != IMAGE_HOLE || bits[i] != 0) map[span[i]] = std::popcount(bits[i]);
  }
  return map;
}

}  // namespace

int runVerify(CommandRun& run) {
  const ChipImage& image = run.prepared.image;
  const auto addresses = image.filledAddresses();
  const auto span = spanOf(image);
  run.report.image(image, formatRow(run.prepared.format).option);
  run.report.count("locations", addresses.size());
  Reading reading;
  if (!run.readPasses(span, run.args.passes, run.word().c_str(), reading)) return run.interrupted("while verifying");
  const std::vector<Difference> differences = differencesOf(addresses, filledValues(image, addresses, reading), image);
  run.report.count("differing", differences.size());
  run.report.count("unstable", reading.unstable.size());
  const std::vector<int> map = mapOf(run, span, reading);
  if (differences.empty() && reading.unstable.empty()) {
    report::note(run.word() + ": the chip equals " + run.shownImage() +
                 (addresses.size() == 1 ? " at its " : " at all ") + countText(addresses.size(), "location"));
    const Checksums sums = checksumsOf(reading.values);
    run.tellChecksums(sums);
    if (!run.args.lists.empty() || !run.args.roms.empty()) {
      const DumpIdentity identity = identifyDump(reading.values, sums, lookupsOf(run.args), run.args.chip);
      tellIdentity(identity, ListFailure::Warning);
      run.report.dump(run.args.file, reading.values.size(), identity);
      if (identity.interrupted()) return run.interrupted("while looking the chip's bytes up in the lists");
    }
    return run.mapped(EXIT_DONE, MapKind::DifferingBits, map);
  }
  if (!differences.empty()) {
    const std::size_t n = differences.size();
    report::error(run.word() + ": " + std::to_string(n) + " of " + countText(addresses.size(), "location") +
                  (n == 1 ? " differs from " : " differ from ") + run.shownImage());
    run.listDifferences("differences", differences, "chip", WithImage::Yes);
  }
  if (reading.unstable.empty()) return run.mapped(EXIT_DIFFERENT, MapKind::DifferingBits, map);
  run.tellUnstable(reading, span.size(), run.args.passes);
  run.tellNoChecksums();
  return run.mapped(EXIT_UNSTABLE, MapKind::DifferingBits, map);
}

}  // namespace prog48
