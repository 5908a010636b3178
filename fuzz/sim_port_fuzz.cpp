// Fuzz target: the simulated adapter fed any sequence of port accesses, raw or
// as the adapter protocol's nibble cycles, with the clock moved between them.
// It never crashes or reaches outside its state, its registers and pin levels
// stay 4-bit, and as long as only well-formed cycles were made it counts no
// violation, latches what was written and reads back what the chip holds.
#include <cstdint>

#include "adapter/adapter_port.h"
#include "adapter/chip_location.h"
#include "fuzz_support.h"
#include "sim/sim_adapter.h"
#include "testing/fake_clock.h"

namespace {

using prog48::fuzz::require;

prog48::PortRegister portRegister(std::uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return prog48::PortRegister::Data;
    case 1:
      return prog48::PortRegister::Status;
    default:
      return prog48::PortRegister::Control;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace prog48;
  FakeClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  bool wellFormed = true;  // only whole nibble cycles so far

  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t op = data[i];
    const std::uint8_t arg = data[i + 1];
    const int violationsBefore = sim.contractViolations();
    switch (op % 7) {
      case 0:
        sim.write(portRegister(op >> 3), arg);
        wellFormed = false;
        break;
      case 1: {
        const std::uint8_t status = sim.read(portRegister(op >> 3));
        require((status & 0x0F) == 0x0F, "undriven status bits read high");
        wellFormed = false;
        break;
      }
      case 2: {
        const std::uint8_t reg = (arg >> 4) & 3;
        const std::uint8_t value = arg & 0x0F;
        adapter.writeNibble(reg, value);
        if (wellFormed) require(sim.adapterRegister(reg) == value, "a write cycle latches its value");
        break;
      }
      case 3: {
        const std::uint8_t reg = arg & 3;
        const bool driving = sim.adapterRegister(REG_MODE) == MODE_READ && reg >= REG_LOW_NIBBLE;
        const std::uint8_t out = sim.chip().value(sim.latchedAddress());
        const std::uint8_t nibble = reg == REG_HIGH_NIBBLE ? out >> 4 : out & 0x0F;
        const std::uint8_t got = adapter.readNibble(reg);
        require((got & 0x0F) == 0, "a read cycle gives its nibble in bits 4 to 7");
        if (wellFormed) require(got == (driving ? nibble << 4 : 0), "a read cycle gives what the chip drives");
        break;
      }
      case 4:
        clock.advanceNs(std::uint64_t{arg} * 1'000'000u);
        break;
      case 5: {
        const auto address = static_cast<std::uint16_t>((op << 8) | arg);
        const std::uint8_t got = readLocation(adapter, address);
        if (wellFormed) require(got == sim.chip().value(address), "readLocation gives the stored byte");
        break;
      }
      default:
        sim.chip().preset(static_cast<std::uint16_t>((op << 8) | arg), arg);
        sim.chip().setPulsesNeeded(static_cast<std::uint16_t>((op << 8) | arg), op & 3);
        break;
    }
    if (wellFormed) require(sim.contractViolations() == violationsBefore, "well-formed cycles break no rule");
    for (int reg = 0; reg < 4; ++reg) require(sim.adapterRegister(reg) <= 15, "adapter registers hold 0 to 15");
    require(sim.controlPinLevels() <= 15 && sim.statusPinLevels() <= 15, "pin levels are 4-bit");
    require(sim.latchedAddress() < 4096, "the latched address has 12 bits");
  }
  return 0;
}
