// Chip location access: address loading, double data read, one pulse.
#include "adapter/chip_location.h"

namespace prog48 {

std::uint8_t addressHighNibble(std::uint16_t address) {
  const unsigned bits = (address >> 8) & 0x0F;
  const unsigned reversed = ((bits & 1) << 3) | ((bits & 2) << 1) | ((bits & 4) >> 1) | ((bits & 8) >> 3);
  return static_cast<std::uint8_t>(reversed ^ 1);
}

void writeDataByte(AdapterPort& adapter, std::uint8_t value) {
  adapter.writeNibble(REG_LOW_NIBBLE, value & 0x0F);
  adapter.writeNibble(REG_HIGH_NIBBLE, value >> 4);
}

std::uint8_t readDataByte(AdapterPort& adapter) {
  std::uint8_t byte = 0;
  // Read twice: the first reading only lets the chip's output settle.
  for (int reading = 0; reading < 2; ++reading) {
    const std::uint8_t high = adapter.readNibble(REG_HIGH_NIBBLE);
    const std::uint8_t low = adapter.readNibble(REG_LOW_NIBBLE) >> 4;
    byte = static_cast<std::uint8_t>(high + low);
  }
  return byte;
}

void setAddress(AdapterPort& adapter, std::uint16_t address) {
  adapter.writeNibble(REG_LOW_NIBBLE, address & 0x0F);
  adapter.writeNibble(REG_HIGH_NIBBLE, (address >> 4) & 0x0F);
  adapter.writeNibble(REG_ADDRESS_HIGH, addressHighNibble(address));
}

void selectLocation(AdapterPort& adapter, std::uint16_t address) {
  adapter.writeNibble(REG_ADDRESS_HIGH, 1);
  adapter.writeNibble(REG_MODE, MODE_IDLE);
  setAddress(adapter, address);
}

std::uint8_t readLocation(AdapterPort& adapter, std::uint16_t address) {
  QueuedRead read;
  queueReadLocation(adapter, address, read);
  adapter.settle();
  return read.byte();
}

std::uint8_t QueuedRead::byte() const {
  return static_cast<std::uint8_t>(AdapterPort::nibbleOf(status[2]) + (AdapterPort::nibbleOf(status[3]) >> 4));
}

void queueReadLocation(AdapterPort& adapter, std::uint16_t address, QueuedRead& into) {
  selectLocation(adapter, address);
  adapter.writeNibble(REG_MODE, MODE_READ);
  // Read twice, as readDataByte does: the first reading only lets the chip's output settle.
  for (int reading = 0; reading < 2; ++reading) {
    adapter.queueReadNibble(REG_HIGH_NIBBLE, &into.status[2 * reading]);
    adapter.queueReadNibble(REG_LOW_NIBBLE, &into.status[2 * reading + 1]);
  }
  adapter.writeNibble(REG_MODE, MODE_IDLE);
}

void pulseLocation(AdapterPort& adapter, Clock& clock, const Chip& chip, std::uint16_t address, std::uint8_t value) {
  selectLocation(adapter, address);
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
  writeDataByte(adapter, value);
  adapter.writeNibble(REG_MODE, MODE_WRITE_PULSE);
  clock.delayMs(chip.pulseMs);
  adapter.writeNibble(REG_MODE, MODE_WRITE_SETUP);
}

}  // namespace prog48
