// Byte programming: verify phase, then over-programming without reads.
#include "adapter/byte_programming.h"

#include "adapter/chip_location.h"

namespace prog48 {

int programLocation(AdapterPort& adapter, Clock& clock, std::uint16_t address, std::uint8_t value, StopTest stop) {
  std::int16_t used = 0;
  std::uint8_t back = 0;
  const auto passes = [&] { return stop == StopTest::Equal ? back == value : back <= value; };
  do {
    pulseLocation(adapter, clock, address, value);
    ++used;
    back = readLocation(adapter, address);
    // The menu's "at or below" ends the phase, not only equality.
  } while (!(passes() || used == MAX_PULSES));
  const std::int16_t further = static_cast<std::int16_t>(OVERPROGRAM_FACTOR * used);
  for (std::int16_t i = 0; i < further; ++i) pulseLocation(adapter, clock, address, value);
  return used;
}

}  // namespace prog48
