// SimPortSource: the simulated adapter lives on the heap, off main's stack; a
// chip file is a raw image of all 2,048 locations.
#include "sim/sim_port_source.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/exit_status.h"
#include "platform/whole_file.h"

namespace prog48 {

PortOpening SimPortSource::open(const PortOptions& options, Clock& clock) {
  PortOpening opening;
  std::string bytes;
  if (!options.chipFile.empty() && whole_file::exists(options.chipFile)) {
    if (const int error = whole_file::readAll(options.chipFile, bytes); error != 0) {
      opening.status = EXIT_NO_IMAGE;
      opening.message = std::string(programName()) + ": cannot read chip file " + options.chipFile + ": " +
                        std::strerror(error) + "\n";
      return opening;
    }
    if (bytes.size() != SimChip::SIZE) {
      opening.status = EXIT_BAD_IMAGE;
      opening.message = std::string(programName()) + ": chip file " + options.chipFile + " holds " +
                        std::to_string(bytes.size()) + " bytes, not " + std::to_string(SimChip::SIZE) + "\n";
      return opening;
    }
  }
  // Made only now: a port saves its chip when it goes, and a refused file stays as it was.
  auto port = std::make_unique<SimulatedPort>(clock, options.chipFile);
  for (std::size_t a = 0; a < bytes.size(); ++a) {
    port->adapter().chip().preset(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(bytes[a]));
  }
  opening.port = std::move(port);
  return opening;
}

int SimPortSource::listPorts(const PortOptions& options, std::string& listing) {
  listing = "the simulated adapter, with an 8749 in its socket: prog48-sim's only port\n";
  listing += options.chipFile.empty() ? "  the chip: erased at every start (--chip-file FILE keeps it)\n"
                                      : "  the chip: kept in " + options.chipFile + "\n";
  return EXIT_DONE;
}

SimulatedPort::~SimulatedPort() { release(); }

void SimulatedPort::release() {
  if (released_) return;
  released_ = true;
  if (chipFile_.empty()) return;
  std::string bytes(SimChip::SIZE, '\0');
  for (std::size_t a = 0; a < SimChip::SIZE; ++a) {
    bytes[a] = static_cast<char>(adapter_.chip().value(static_cast<std::uint16_t>(a)));
  }
  saveError_ = whole_file::writeAll(chipFile_, bytes);
  if (saveError_ != 0) {
    const std::string line = "prog48-sim: cannot save the chip to " + chipFile_ + ": " + std::strerror(saveError_) + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace prog48
