// Byte programming: verify phase, then over-programming without reads.
#include "adapter/byte_programming.h"

#include "adapter/chip_location.h"

namespace prog48 {

void programLocation(AdapterPort& adapter, Clock& clock, std::uint16_t address, std::uint8_t value) {
  std::int16_t used = 0;
  std::uint8_t back = 0;
  do {
    pulseLocation(adapter, clock, address, value);
    ++used;
    back = readLocation(adapter, address);
    // "At or below" ends the phase, not only equality.
  } while (!(back <= value || used == MAX_PULSES));
  const std::int16_t further = static_cast<std::int16_t>(OVERPROGRAM_FACTOR * used);
  for (std::int16_t i = 0; i < further; ++i) pulseLocation(adapter, clock, address, value);
}

}  // namespace prog48
