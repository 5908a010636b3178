// Byte programming: pulses one location until its read-back passes the stop
// test (at most the chip's mostPulses), then over-programs it with its
// overprogramFactor times as many further pulses. The menu's test is "at or
// below the wanted value", which an erased location passes at once, and every
// location is over-programmed; only a later compare shows a byte that did not
// take. The command line's test waits for the wanted value itself, so each
// location gets the pulses it needs, and a location that never reads it back
// is left as it is: further pulses would only hold the programming voltage on
// a dead cell.
#pragma once

#include <cstdint>

#include "adapter/adapter_port.h"
#include "adapter/chips.h"
#include "system/clock.h"

namespace prog48 {

enum class StopTest { AtOrBelow, Equal };

// What the verify phase gave: its pulses (1 to the chip's mostPulses), and
// whether its last read-back passed the stop test.
struct VerifyPhase {
  int pulses = 0;
  bool passed = false;
};

VerifyPhase programLocation(AdapterPort& adapter, Clock& clock, const Chip& chip, std::uint16_t address,
                            std::uint8_t value, StopTest stop = StopTest::AtOrBelow);

}  // namespace prog48
