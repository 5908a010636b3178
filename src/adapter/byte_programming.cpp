// Byte programming: verify phase, then over-programming without reads.
#include "adapter/byte_programming.h"

#include "adapter/chip_location.h"

namespace prog48 {

VerifyPhase programLocation(AdapterPort& adapter, Clock& clock, std::uint16_t address, std::uint8_t value,
                            StopTest stop) {
  VerifyPhase phase;
  do {
    pulseLocation(adapter, clock, address, value);
    ++phase.pulses;
    const std::uint8_t back = readLocation(adapter, address);
    // The menu's test passes below the wanted value too; the command line's only at the value itself.
    phase.passed = stop == StopTest::Equal ? back == value : back <= value;
  } while (!phase.passed && phase.pulses < MAX_PULSES);
  // The menu over-programs whatever the verify phase found; the command line only a location that took.
  if (!phase.passed && stop == StopTest::Equal) return phase;
  const std::int16_t further = static_cast<std::int16_t>(OVERPROGRAM_FACTOR * phase.pulses);
  for (std::int16_t i = 0; i < further; ++i) pulseLocation(adapter, clock, address, value);
  return phase;
}

}  // namespace prog48
