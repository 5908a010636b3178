// Byte programming: the verify phase under either stop test, then the
// over-programming without reads, which the command line's test gives only to
// a location that read back its byte.
#include "adapter/byte_programming.h"

#include "adapter/chip_location.h"

namespace prog48 {

VerifyPhase programLocation(AdapterPort& adapter, Clock& clock, const Chip& chip, std::uint16_t address,
                            std::uint8_t value, StopTest stop) {
  VerifyPhase phase;
  pulseLocation(adapter, clock, chip, address, value);
  ++phase.pulses;
  bool ahead = false;  // a pulse asked for beyond those counted
  for (;;) {
    QueuedRead back;
    queueReadLocation(adapter, address, back);
    const std::uint64_t readBack = adapter.port().accessesAsked();
    // Whatever the read-back says, a pulse of the same byte follows (the next
    // verify pulse or the first over-programming one), except after the last
    // verify pulse under the waiting test: asked for now, so that a port that
    // batches has it on its way before the read-back's answer comes.
    ahead = chip.overprogramFactor > 0 && (phase.pulses < chip.mostPulses || stop == StopTest::AtOrBelow);
    if (ahead) pulseLocation(adapter, clock, chip, address, value);
    adapter.port().settleThrough(readBack);
    // The menu's test passes below the wanted value too; the command line's only at the value itself.
    phase.passed = stop == StopTest::Equal ? back.byte() == value : back.byte() <= value;
    if (phase.passed || phase.pulses >= chip.mostPulses) break;
    ++phase.pulses;  // the pulse asked for ahead was the next verify pulse
  }
  if (!phase.passed && stop == StopTest::Equal) return phase;
  const std::int16_t further = static_cast<std::int16_t>(chip.overprogramFactor * phase.pulses);
  for (std::int16_t i = ahead ? 1 : 0; i < further; ++i) pulseLocation(adapter, clock, chip, address, value);
  return phase;
}

}  // namespace prog48
