// Programming overhead and processor use: 64 bytes programmed through the whole
// stack (programChipFromFile, console on an in-memory terminal, adapter port,
// simulator, real clock). The erased chip takes every byte at the first pulse,
// so each location gets 4 pulses: the floor is 64 x 4 x 25 ms = 6.4 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "adapter/chip_location.h"
#include "bench_support.h"
#include "menu/operations.h"
#include "system/realtime_scheduling.h"

namespace prog48::bench {
namespace {

constexpr int BYTES = 64;
constexpr double FLOOR_NS = BYTES * 4 * SIMULATED_CHIP.pulseMs * 1e6;

// state.range(0) is 1 for real-time scheduling.
void BM_Programming64Bytes(benchmark::State& state) {
  const bool wantRealTime = state.range(0) != 0;
  const bool realTime = wantRealTime && tryRealTimeScheduling();
  const std::string note = wantRealTime && !realTime ? "; SCHED_FIFO refused, measured without it" : "";
  state.counters["realtime"] = realTime ? 1 : 0;
  std::vector<std::uint8_t> image(BYTES);
  std::mt19937 random(48);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  TempFile file(image);
  for (auto _ : state) {
    Rig rig;
    rig.terminal.type("0\r" + file.path() + "\r");
    const std::uint64_t cpu0 = processCpuNs();
    const std::uint64_t t0 = rig.clock.nowNs();
    programChipFromFile(rig.session);
    const double elapsed = double(rig.clock.nowNs() - t0);
    const double cpu = double(processCpuNs() - cpu0);
    bool programmed = true;
    for (int a = 0; a < BYTES; ++a) programmed &= rig.sim.chip().value(std::uint16_t(a)) == image[std::size_t(a)];
    if (!programmed) state.SkipWithError("the chip does not hold the image");

    const PulseStats pulses = pulseStats(rig.sim.chip());
    state.counters["elapsed_over_floor"] = elapsed / FLOOR_NS;
    state.counters["cpu_percent"] = 100.0 * cpu / elapsed;
    state.counters["pulses"] = double(pulses.count);
    state.counters["median_ms"] = pulses.medianNs / 1e6;
    state.counters["max_ms"] = pulses.maxNs / 1e6;
    // Where the time beyond the floor went: pulses longer than 25 ms, or work between pulses.
    const double pulseExcessMs = (pulses.totalNs - double(pulses.count) * SIMULATED_CHIP.pulseMs * 1e6) / 1e6;
    const double betweenMs = (elapsed - pulses.totalNs) / 1e6;
    state.counters["pulse_excess_ms"] = pulseExcessMs;
    state.counters["between_pulses_ms"] = betweenMs;
    char label[200];
    std::snprintf(label, sizeof label,
                  "elapsed/floor %.5f (pulse excess %.2f ms, between pulses %.2f ms), cpu %.2f%% of a core, "
                  "pulse ms median %.4f max %.4f",
                  elapsed / FLOOR_NS, pulseExcessMs, betweenMs, 100.0 * cpu / elapsed, pulses.medianNs / 1e6,
                  pulses.maxNs / 1e6);
    state.SetLabel(label + note);
  }
  if (realTime) leaveRealTimeScheduling();
}
BENCHMARK(BM_Programming64Bytes)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace prog48::bench
