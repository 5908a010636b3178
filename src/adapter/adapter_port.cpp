// AdapterPort: the nibble cycles, access for access.
#include "adapter/adapter_port.h"

namespace prog48 {

void AdapterPort::writeNibble(std::uint8_t reg, std::uint8_t value) {
  port_.write(PortRegister::Data, DATA_LINES_IDLE);
  port_.write(PortRegister::Control, static_cast<std::uint8_t>(((reg & 3) + WRITE_SELECT_BIT) ^ CONTROL_INVERT_MASK));
  port_.write(PortRegister::Data, DATA_LINES_ACTIVE);
  port_.write(PortRegister::Control, static_cast<std::uint8_t>(value ^ CONTROL_INVERT_MASK));
  port_.write(PortRegister::Data, DATA_LINES_IDLE);
}

std::uint8_t AdapterPort::readNibble(std::uint8_t reg) {
  std::uint8_t status = 0;
  queueReadNibble(reg, &status);
  port_.settle();
  return nibbleOf(status);
}

void AdapterPort::queueReadNibble(std::uint8_t reg, std::uint8_t* status) {
  port_.write(PortRegister::Data, DATA_LINES_IDLE);
  port_.write(PortRegister::Control, static_cast<std::uint8_t>((reg & 3) ^ CONTROL_INVERT_MASK));
  port_.write(PortRegister::Data, DATA_LINES_ACTIVE);
  port_.write(PortRegister::Control, CONTROL_ALL_HIGH);
  port_.readLater(PortRegister::Status, status);
  port_.write(PortRegister::Data, DATA_LINES_IDLE);
}

void AdapterPort::restAdapter() {
  writeNibble(REG_MODE, MODE_REST);
  writeNibble(REG_ADDRESS_HIGH, 0);
  readNibble(REG_LOW_NIBBLE);
  readNibble(REG_HIGH_NIBBLE);
}

}  // namespace prog48
