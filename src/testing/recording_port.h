// RecordingPort: a PortIo for tests that records every access in order and
// answers status reads from a queue (or a fixed byte).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "port/port_io.h"

namespace prog48 {

struct PortAccess {
  bool isWrite;
  PortRegister reg;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// The accesses as a test writes what it expects: W(DATA, 0x05), R(STATUS, 0xD7).
namespace recorded {
inline constexpr PortRegister DATA = PortRegister::Data;
inline constexpr PortRegister STATUS = PortRegister::Status;
inline constexpr PortRegister CONTROL = PortRegister::Control;
inline PortAccess W(PortRegister r, std::uint8_t v) { return {true, r, v}; }
inline PortAccess R(PortRegister r, std::uint8_t v) { return {false, r, v}; }
}  // namespace recorded

class RecordingPort : public PortIo {
 public:
  void write(PortRegister reg, std::uint8_t value) override { accesses.push_back({true, reg, value}); }
  std::uint8_t read(PortRegister reg) override {
    std::uint8_t v = statusByte;
    if (!statusQueue.empty()) {
      v = statusQueue.front();
      statusQueue.pop_front();
    }
    accesses.push_back({false, reg, v});
    return v;
  }

  std::vector<PortAccess> accesses;
  std::deque<std::uint8_t> statusQueue;
  std::uint8_t statusByte = 0x7F;  // all four status pins high: nothing driving them
};

// PassingRecorder: records every access as RecordingPort does, and passes it
// on to a port behind it (the simulated adapter), whose reads it records.
class PassingRecorder : public PortIo {
 public:
  explicit PassingRecorder(PortIo& inner) : inner_(inner) {}
  void write(PortRegister reg, std::uint8_t value) override {
    accesses.push_back({true, reg, value});
    inner_.write(reg, value);
  }
  std::uint8_t read(PortRegister reg) override {
    const std::uint8_t v = inner_.read(reg);
    accesses.push_back({false, reg, v});
    return v;
  }
  std::vector<PortAccess> accesses;

 private:
  PortIo& inner_;
};

}  // namespace prog48
