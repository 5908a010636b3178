// Port cost on the simulator: one port access, one readLocation (55 writes and
// 4 reads), and a whole 2 KiB read through the stack (readChipToFile into a
// temporary file, console on an in-memory terminal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "adapter/chip_location.h"
#include "bench_support.h"
#include "menu/operations.h"
#include "testing/fake_clock.h"

namespace prog48::bench {
namespace {

constexpr double ACCESSES_PER_READ = 59;

void BM_ReadLocation(benchmark::State& state) {
  FakeClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a) sim.chip().preset(a, static_cast<std::uint8_t>(a * 7));
  std::uint16_t address = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readLocation(adapter, address));
    address = (address + 1) & 0x7FF;
  }
  if (sim.contractViolations() != 0) state.SkipWithError("the access sequence broke the wiring contract");
  state.counters["ns_per_read"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_access"] = benchmark::Counter(double(state.iterations()) * ACCESSES_PER_READ,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLocation);

// The same 50 accesses (one pulse's worth of nibble cycles) right after a
// 25 ms delayMs and again straight after: what a pulse's sleep costs the code
// that runs when it ends. An idle virtual processor halts during the sleep and
// wakes with cold caches and TLB.
void BM_PortAccessAfterSleep(benchmark::State& state) {
  MonotonicClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  std::vector<double> cold, warm;
  const auto tenCycles = [&] {
    const std::uint64_t t0 = clock.nowNs();
    for (std::uint8_t reg = 1; reg <= 10; ++reg) adapter.writeNibble(reg & 3, reg & 0x0F);
    return double(clock.nowNs() - t0) / 50.0;
  };
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      clock.delayMs(SIMULATED_CHIP.pulseMs);
      cold.push_back(tenCycles());
      warm.push_back(tenCycles());
    }
  }
  std::sort(cold.begin(), cold.end());
  std::sort(warm.begin(), warm.end());
  state.counters["cold_ns_per_access"] = cold[cold.size() / 2];
  state.counters["warm_ns_per_access"] = warm[warm.size() / 2];
  char label[96];
  std::snprintf(label, sizeof label, "median ns per access: after a pulse's sleep %.1f, warm %.1f",
                cold[cold.size() / 2], warm[warm.size() / 2]);
  state.SetLabel(label);
}
BENCHMARK(BM_PortAccessAfterSleep)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReadChip2KiB(benchmark::State& state) {
  TempFile file;
  Rig rig;
  for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a)
    rig.sim.chip().preset(a, static_cast<std::uint8_t>(a * 7));
  const std::string keys = "0\r2048\r" + file.path() + "\r";
  for (auto _ : state) {
    state.PauseTiming();
    rig.terminal.clearOutput();
    rig.terminal.type(keys);
    state.ResumeTiming();
    readChipToFile(rig.session);
  }
  if (rig.console.ioStatus().failed()) state.SkipWithError("the read failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * SIMULATED_CHIP.locations);
}
BENCHMARK(BM_ReadChip2KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace prog48::bench
