// SimAdapter: pin-level decoding of the nibble cycles and the chip behind them.
#include "sim/sim_adapter.h"

#include "adapter/adapter_port.h"

namespace prog48 {

namespace {

// Error (bit 3) and the reserved bits read high: nothing drives them.
constexpr std::uint8_t STATUS_LOW_BITS_IDLE = 0x0F;

bool modeHasAddress(std::uint8_t mode) { return (mode & 0x08) != 0; }

}  // namespace

SimAdapter::SimAdapter(Clock& clock, const Chip& chip) : clock_(clock), chip_(chip) {}

void SimAdapter::violation(std::string what) { violations_.push_back(std::move(what)); }

std::uint8_t SimAdapter::controlPinLevels() const {
  return static_cast<std::uint8_t>(atPins(PortRegister::Control, control_) & 0x0F);
}

int SimAdapter::pinLevel(const ConnectorPin& p) const {
  if (p.reg == PortRegister::Data) return dataPin(p.bit) ? 1 : 0;
  // The status pins are the high nibble of their register.
  const std::uint8_t levels = p.reg == PortRegister::Control ? controlPinLevels() : statusPinLevels();
  return (levels >> (p.reg == PortRegister::Control ? p.bit : p.bit - 4)) & 1;
}

int SimAdapter::chipOutput() const {
  if (registers_[REG_MODE] != MODE_READ) return -1;
  return chip_.presented(latchedAddress_);
}

std::uint8_t SimAdapter::statusPinLevels() const {
  std::uint8_t levels = 0x0F;  // pulled up: all high when nothing drives them
  if (phase_ == Phase::Data && !cycleWrite_) {
    const int out = chipOutput();
    if (out >= 0) {
      int nibble = -1;
      if (cycleRegister_ == REG_HIGH_NIBBLE) nibble = (out >> 4) & 0x0F;
      if (cycleRegister_ == REG_LOW_NIBBLE) nibble = out & 0x0F;
      if (nibble >= 0) levels = static_cast<std::uint8_t>(~nibble & 0x0F);  // negative logic
    }
  }
  return levels;
}

void SimAdapter::write(PortRegister reg, std::uint8_t value) {
  ++accesses_;
  if (reg == PortRegister::Data) {
    if (value != DATA_LINES_IDLE && value != DATA_LINES_ACTIVE) violation("data byte other than 0x05 or 0x04");
    const bool wasHigh = data_ & 1;
    data_ = value;
    const bool isHigh = data_ & 1;
    if (wasHigh && !isHigh) onD0Fall();
    if (!wasHigh && isHigh) onD0Rise();
  } else if (reg == PortRegister::Control) {
    // Bit 4 enables the port's interrupt (a driver using it keeps it set) and
    // bits 6 and 7 do nothing: no pin carries them. Bit 5 would let the data
    // lines float.
    if (value & PORT_CONTROL_DATA_INPUT) violation("control byte turning the data lines to inputs");
    control_ = value;
    onControlWrite();
  } else {
    violation("write to the status register");
  }
}

std::uint8_t SimAdapter::read(PortRegister reg) {
  ++accesses_;
  if (reg != PortRegister::Status) {
    violation(std::string("read of the ") + registerName(reg) + " register");
    return 0xFF;
  }
  if (phase_ != Phase::Data || cycleWrite_) {
    violation("status read outside the data phase of a read cycle");
  } else if (controlPinLevels() != 0x0F) {
    violation("status read while the control lines are not all high");
  }
  const std::uint8_t pins = statusPinLevels();
  const auto pinBits = static_cast<std::uint8_t>(pins << 4);
  return static_cast<std::uint8_t>(atPins(PortRegister::Status, pinBits) | STATUS_LOW_BITS_IDLE);
}

void SimAdapter::onControlWrite() {
  // D0 low is always a data phase, since every fall of D0 starts one.
  if (!(data_ & 1) && !cycleWrite_ && controlPinLevels() != 0x0F) {
    violation("read cycle's data phase without all control lines high");
  }
}

// Only levels count, never whether a write came: a port that drops a write
// repeating the last value (a virtual machine's does) changes no pin.
void SimAdapter::onD0Fall() {
  const std::uint8_t pins = controlPinLevels();
  if (pins & 0x08) violation("Select In high in the address phase");
  cycleRegister_ = pins & 0x03;
  cycleWrite_ = (pins & 0x04) != 0;
  phase_ = Phase::Data;
}

void SimAdapter::onD0Rise() {
  if (cycleWrite_) latchRegister(cycleRegister_, controlPinLevels());
  phase_ = Phase::Between;
}

void SimAdapter::latchRegister(int reg, std::uint8_t value) {
  if (reg == REG_MODE) {
    setMode(value);
  } else {
    registers_[reg] = value;
  }
}

void SimAdapter::setMode(std::uint8_t mode) {
  const std::uint8_t old = registers_[REG_MODE];
  registers_[REG_MODE] = mode;
  if (old == mode) return;
  if (old == MODE_IDLE && modeHasAddress(mode)) {
    const unsigned high = registers_[REG_ADDRESS_HIGH];
    // Register 1 holds a8 a9 a10 (not a11) from bit 3 down to bit 0.
    const unsigned a8 = (high >> 3) & 1, a9 = (high >> 2) & 1, a10 = (high >> 1) & 1, a11 = ~high & 1;
    latchedAddress_ = static_cast<std::uint16_t>(registers_[REG_LOW_NIBBLE] | (registers_[REG_HIGH_NIBBLE] << 4) |
                                                 (a8 << 8) | (a9 << 9) | (a10 << 10) | (a11 << 11));
  }
  if (old == MODE_WRITE_PULSE) {
    const auto data = static_cast<std::uint8_t>(registers_[REG_LOW_NIBBLE] | (registers_[REG_HIGH_NIBBLE] << 4));
    chip_.pulse(latchedAddress_, data, clock_.nowNs() - pulseStartNs_);
  }
  if (mode == MODE_WRITE_PULSE) pulseStartNs_ = clock_.nowNs();
  if (mode == MODE_READ) chip_.countRead(latchedAddress_);
}

}  // namespace prog48
