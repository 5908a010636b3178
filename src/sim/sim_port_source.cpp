// SimPortSource: the simulated adapter lives on the heap, off main's stack; a
// chip file is a raw image of all the chip's locations, written a byte at a change.
#include "sim/sim_port_source.h"

#include <cerrno>
#include <memory>
#include <random>

#include "system/exit_status.h"
#include "system/report.h"

namespace prog48 {

PortOpening SimPortSource::open(const PortOptions& options, Clock& clock) {
  std::unique_ptr<ChipFile> file;
  std::string bytes;
  if (!options.chipFile.empty()) {
    auto opened = ChipFile::open(options.chipFile,
                                 options.chipWrites ? ChipFile::Access::ReadWrite : ChipFile::Access::Read,
                                 options.waitForChip);
    if (opened.failed()) return failedWith<PortOpening>(opened.status, opened.message);
    file = std::move(opened.file);
    bytes = std::move(opened.bytes);
  }
  auto port = std::make_unique<SimulatedPort>(clock, std::move(file));
  SimChip& chip = port->adapter().chip();
  for (std::size_t a = 0; a < bytes.size(); ++a) {
    chip.preset(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(bytes[a]));
  }
  for (const auto& [address, pulses] : options.weakLocations) chip.setPulsesNeeded(address, pulses);
  for (const auto& [address, mask] : options.flakyBits) chip.setFlaky(address, mask);
  chip.seed(options.seed ? *options.seed : std::random_device{}());
  PortOpening opening;
  opening.port = std::move(port);
  return opening;
}

int SimPortSource::listPorts(const PortOptions& options, std::string& listing) {
  listing =
      "the simulated adapter, with " + chipWithArticle(SIMULATED_CHIP) + " in its socket: prog48-sim's only port\n";
  listing += options.chipFile.empty() ? "  the chip: erased at every start (--chip-file FILE keeps it)\n"
                                      : "  the chip: kept in " + options.chipFile + "\n";
  return EXIT_DONE;
}

SimulatedPort::SimulatedPort(Clock& clock, std::unique_ptr<ChipFile> file)
    : adapter_(clock), file_(std::move(file)) {
  if (!file_) return;
  adapter_.chip().onChange([this](std::size_t location, std::uint8_t value) {
    if (storeFailure_.empty()) storeFailure_ = file_->store(location, value);
  });
}

SimulatedPort::~SimulatedPort() { release(); }

void SimulatedPort::write(PortRegister reg, std::uint8_t value) {
  adapter_.write(reg, value);
  // The chip took bits its file could not: the run cannot go on as if it had.
  if (!storeFailure_.empty() && file_) {
    file_.reset();
    fail(storeFailure_);
  }
}

void SimulatedPort::release() {
  if (!file_) return;
  if (const std::string wrong = file_->checkSize(); !wrong.empty()) {
    report::error(wrong);
    releaseError_ = EIO;
  }
  file_.reset();
}

}  // namespace prog48
