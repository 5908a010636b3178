// The connector pins the adapter uses and the port register bit behind each:
// the one map of the cable, for the traced port, the simulator and the
// adapter document's drawing. A pin's level is its register bit after the
// port's own inversion (port_io.h).
//
//   pin  name         register  bit     pin  name         register  bit
//    2   D0           data      0       13   Select       status    4
//    4   D2           data      2       12   Paper End    status    5
//    1   Strobe       control   0       10   Acknowledge  status    6
//   14   Auto Feed    control   1       11   Busy         status    7
//   16   Initialize   control   2
//   17   Select In    control   3
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "port/port_io.h"

namespace prog48 {

struct ConnectorPin {
  const char* name;  // "Auto Feed"
  int pin;           // 14
  PortRegister reg;  // Data, Status or Control
  int bit;           // of that register
};

// In the order of the adapter document's waveforms.
inline constexpr ConnectorPin CONNECTOR_PINS[] = {
    {"D0", 2, PortRegister::Data, 0},
    {"D2", 4, PortRegister::Data, 2},
    {"Strobe", 1, PortRegister::Control, 0},
    {"Auto Feed", 14, PortRegister::Control, 1},
    {"Initialize", 16, PortRegister::Control, 2},
    {"Select In", 17, PortRegister::Control, 3},
    {"Select", 13, PortRegister::Status, 4},
    {"Paper End", 12, PortRegister::Status, 5},
    {"Acknowledge", 10, PortRegister::Status, 6},
    {"Busy", 11, PortRegister::Status, 7},
};
inline constexpr std::size_t CONNECTOR_PIN_COUNT = std::size(CONNECTOR_PINS);

// The register value as it stands at the pins: the port's inversions undone.
constexpr std::uint8_t atPins(PortRegister reg, std::uint8_t value) {
  if (reg == PortRegister::Control) return static_cast<std::uint8_t>(value ^ PORT_CONTROL_INVERTED);
  if (reg == PortRegister::Status) return static_cast<std::uint8_t>(value ^ PORT_STATUS_INVERTED);
  return value;
}

// The pin's level (0 or 1) when its register holds value.
constexpr int pinLevel(const ConnectorPin& p, std::uint8_t value) { return (atPins(p.reg, value) >> p.bit) & 1; }

// The pin's signal name in a VCD file: "pin14_Auto_Feed".
inline std::string vcdName(const ConnectorPin& p) {
  std::string name = "pin" + std::to_string(p.pin) + "_" + p.name;
  for (char& c : name) c = c == ' ' ? '_' : c;
  return name;
}

}  // namespace prog48
