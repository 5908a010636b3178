// SimBackend: prog48-sim's one row of the table of port backends, a
// simulated adapter with a part of the family in its socket: erased for each
// run, or the chip a chip file holds (--chip-file), held for the run and
// changed in place as the chip changes; a worn chip's cells on request
// (--weak, --flaky, --seed); a part's security bit set (--locked).
//
// Which part the socket holds:
//   - without a chip file, --chip's part (the 8749 by default), erased;
//   - with one, --chip's part when the file has its size; otherwise the part
//     of --chip's line (MCS-48 or UPI-41) and kind (EPROM or mask ROM; the
//     menu's is EPROM) that has as many locations as the file has bytes, of
//     --chip's version where there is one (an 8742AH's 1,024 bytes an
//     8741AH), said in a note: 1,024 an 8748 or 8048, 2,048 an 8749 or 8049,
//     4,096 the 8050. The part answers as the real one does whatever --chip
//     says: an 8748 read as an 8749 decodes a0-a9 only, so its upper kilobyte
//     repeats the lower. A UPI-41 part answers as the MCS-48 part of its size.
// A missing chip file is a new erased chip of --chip's part for a run that
// may program (write, the menu), made that size; for one that only reads, an
// erased EPROM, said once, and never made; a mask-ROM part is refused, since
// its program came with it. A mask-ROM part's chip file is opened to read
// only: a copy of a raw dump of the part's size is one. --weak and --flaky
// are bounded by the part in the socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/port_backend.h"
#include "sim/chip_file.h"
#include "sim/sim_adapter.h"
#include "sim/simulated_clock.h"
#include "system/exit_status.h"
#include "system/monotonic_clock.h"

namespace prog48 {

class SimBackend : public PortBackend {
 public:
  std::string reaches() const override {
    return "over a simulated adapter with --chip's part in its socket (" + chipWithArticle(SIMULATED_CHIP) +
           " by default)";
  }
  std::vector<BackendOption> options() const override;
  std::vector<int> ownStatuses() const override { return {EXIT_IO_ERROR, EXIT_BUSY}; }
  std::string surveyHelp() const override { return "describe the simulated adapter"; }
  // --chip-file, --wait, --weak, --flaky, --seed, --fast and --locked (for a part with a security bit only).
  Failure configure(const PortRequest& request) override;
  // Real time, or under --fast the simulated time the port's accesses and pauses spend.
  Clock& clock() override { return fast_ ? static_cast<Clock&>(simulatedClock_) : clock_; }
  bool timesPulsesHere() const override { return false; }  // a simulated chip, which a long pulse cannot harm
  PortOpening open(const PortRequest& request) override;
  // The chip file's chip erased, under its exclusive lock (a missing file is
  // made erased); --chip-file is needed. With strayBits, that many of the
  // bits it held are left, drawn with --seed (which needs them).
  Erasure erase(const PortRequest& request, std::optional<std::uint64_t> strayBits) override;
  std::string eraseCommand(const PortRequest& request) const override;
  PortListing survey(const PortRequest& request) override;

 private:
  MonotonicClock clock_;
  SimulatedClock simulatedClock_;
  bool fast_ = false;
  bool locked_ = false;  // the part's security bit set
  const std::string chipFileHelp_ =
      "the simulated chip: this raw file, held for the run: --chip's part, or the part of --chip's line and "
      "kind that its size names";
  std::string chipFile_;  // empty: none, an erased chip every run
  bool waitForChip_ = false;
  // Locations whose bits take only after so many pulses (0: never), bits that
  // read back at random, drawn from a generator seeded with seed_ (otherwise a
  // new seed each run).
  std::vector<std::pair<std::uint16_t, int>> weakLocations_;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> flakyBits_;
  std::optional<std::uint64_t> seed_;
};

// prog48-sim's port: the simulator's row alone, no variable, and prog48 as
// the sibling whose options (withSiblingOptions) it names.
inline PortBackends simulatorBackends(SimBackend& sim) {
  return {{&sim},
          nullptr,
          {"prog48", "which drives the chip in the adapter; prog48-sim's chip is simulated (--chip-file)", {}}};
}

// The simulator as a port the program holds.
class SimulatedPort : public ClaimedPort {
 public:
  // file: the chip's file, written at each change; null for none. part: the
  // part in the socket. paced: the simulated clock each access spends its
  // time on; null under real time.
  SimulatedPort(Clock& clock, std::unique_ptr<ChipFile> file, const Chip& part = SIMULATED_CHIP,
                SimulatedClock* paced = nullptr);
  ~SimulatedPort() override;
  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override {
    if (paced_) paced_->access();
    return adapter_.read(reg);
  }
  // Closes the chip file, which gives its lock back; every change is in it
  // already. A file another process cut short meanwhile is said, and is the
  // releaseError (EIO).
  void release() override;
  int releaseError() const override { return releaseError_; }
  int failureStatus() const override { return !storeFailure_.empty() ? EXIT_IO_ERROR : EXIT_NO_PORT; }
  SimAdapter& adapter() { return adapter_; }

 private:
  SimAdapter adapter_;
  SimulatedClock* paced_;
  std::unique_ptr<ChipFile> file_;
  std::string storeFailure_;
  int releaseError_ = 0;
};

}  // namespace prog48
