// PortSource: where a program gets the port it drives (the parallel port, or a
// simulated adapter). The program asks once, before it takes the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/claimed_port.h"
#include "system/failure.h"
#include "system/clock.h"
#include "port/port_io.h"

namespace prog48 {

// The port, or the failure: EXIT_NO_PORT, EXIT_INTERRUPTED, or a chip file's
// EXIT_BAD_IMAGE, EXIT_NO_IMAGE, EXIT_IO_ERROR or EXIT_BUSY.
struct PortOpening : Failure {
  std::unique_ptr<ClaimedPort> port;  // set on success
};

// The parallel port's usual base: LPT1 on a PC.
inline constexpr std::uint16_t DEFAULT_PARPORT_BASE = 0x378;

// Which parallel port: a ppdev device by path, or the port at an I/O base.
struct PortChoice {
  std::string device;              // set: this device, whatever its base
  std::uint16_t base = DEFAULT_PARPORT_BASE;  // otherwise: the port at this base
  bool named = false;              // the base was named by the operator, not the default
  std::string from;                // who named it: "--port" or "PROG48_PORT"; empty for the default
  std::string given;               // the text it was named by
};

// What the operator said about the port on the command line.
struct PortOptions {
  PortChoice port;       // --port of prog48; by default the port at 0x378
  std::string chipFile;  // --chip-file of prog48-sim: where the simulated chip is kept; empty: none
  bool chipWrites = false;  // the run may program the chip (write, the menu): the chip file is held exclusively
  bool waitForChip = false; // --wait: a chip file another run holds is waited for
  // A worn chip in the simulator: locations whose bits take only after so many
  // pulses (0: never) (--weak), bits that read back at random (--flaky), drawn
  // from a generator seeded with seed (--seed; otherwise a new seed each run).
  std::vector<std::pair<std::uint16_t, int>> weakLocations;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> flakyBits;
  std::optional<std::uint64_t> seed;
};

class PortSource {
 public:
  virtual ~PortSource() = default;
  // The program's name, as its messages begin.
  virtual const char* programName() const = 0;
  // True for the simulator (it takes --chip-file), false for the real port (--port).
  virtual bool simulated() const = 0;
  // The port, claimed for this process; clock is the one that times the pulses.
  virtual PortOpening open(const PortOptions& options, Clock& clock) = 0;
  // `ports`: the listing for standard output; the status is 0 when a port is
  // there to use, EXIT_NO_PORT otherwise. Touches no port register.
  virtual int listPorts(const PortOptions& options, std::string& listing) = 0;
};

}  // namespace prog48
