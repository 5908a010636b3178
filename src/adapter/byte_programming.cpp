// Byte programming: the verify phase under either stop test, then the
// over-programming without reads, which the command line's test gives only to
// a location that read back its byte.
#include "adapter/byte_programming.h"

#include "adapter/chip_location.h"

namespace prog48 {

VerifyPhase programLocation(AdapterPort& adapter, Clock& clock, const Chip& chip, std::uint16_t address,
                            std::uint8_t value, StopTest stop) {
  VerifyPhase phase;
  do {
    pulseLocation(adapter, clock, chip, address, value);
    ++phase.pulses;
    const std::uint8_t back = readLocation(adapter, address);
    // The menu's test passes below the wanted value too; the command line's only at the value itself.
    phase.passed = stop == StopTest::Equal ? back == value : back <= value;
  } while (!phase.passed && phase.pulses < chip.mostPulses);
  if (!phase.passed && stop == StopTest::Equal) return phase;
  const std::int16_t further = static_cast<std::int16_t>(chip.overprogramFactor * phase.pulses);
  for (std::int16_t i = 0; i < further; ++i) pulseLocation(adapter, clock, chip, address, value);
  return phase;
}

}  // namespace prog48
