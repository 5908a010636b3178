// Finding and claiming the parallel port: at 0x378 unless another base or a
// ppdev device is named (by --port or PROG48_PORT). A base is reached through
// the ppdev device of the parport entry with that base, or, where no parport
// driver is loaded at all, with direct port access on x86. A port is never
// chosen on a guess: without a name, ports elsewhere are only listed, each
// with the --port that selects it. Failures come back as lines for standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parport/parport_list.h"
#include "port/port_backend.h"

namespace prog48 {

// The parallel port's usual base: LPT1 on a PC.
inline constexpr std::uint16_t DEFAULT_PARPORT_BASE = 0x378;

// Which parallel port: a ppdev device by path, or the port at an I/O base.
struct PortChoice {
  std::string device;                         // set: this device, whatever its base
  std::uint16_t base = DEFAULT_PARPORT_BASE;  // otherwise: the port at this base
  bool named = false;                         // the base was named by the operator, not the default
  std::string from;                           // who named it: "--port" or "PROG48_PORT"; empty for the default
  std::string given;                          // the text it was named by
};

// --port's text: a device path (starting with "/"), or a base address whose
// three registers lie in the I/O space (decimal, 0x hex or $ hex). Nothing
// when it is neither.
std::optional<PortChoice> parsePortChoice(const std::string& text);
// The port a request names, or the default one.
PortChoice choiceOf(const PortRequest& request);

// Through the ppdev device: the one named, or the one the kernel lists at the
// base. Declined where a base is asked for and the kernel lists no port at all.
PortOpening openPpdevPort(const PortPlaces& places, const PortChoice& choice);
// Directly, at the base (a device is declined): where no driver holds the range,
// the kernel grants ioperm and no other run holds the base's lock.
PortOpening openDirectPort(const PortPlaces& places, const PortChoice& choice);

}  // namespace prog48
