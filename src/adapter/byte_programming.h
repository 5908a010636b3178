// Byte programming: pulses one location until it reads back at or below the
// wanted value (at most MAX_PULSES), then over-programs it with
// OVERPROGRAM_FACTOR times as many further pulses. Reports nothing: only a
// later compare shows a byte that did not take.
#pragma once

#include <cstdint>

#include "adapter/adapter_port.h"
#include "system/clock.h"

namespace prog48 {

inline constexpr int MAX_PULSES = 50;
inline constexpr int OVERPROGRAM_FACTOR = 3;

void programLocation(AdapterPort& adapter, Clock& clock, std::uint16_t address, std::uint8_t value);

}  // namespace prog48
