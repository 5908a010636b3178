// Port cost on the simulator: one port access, one readLocation (55 writes and
// 4 reads), and a whole 2 KiB read through the stack (readChipToFile into a
// temporary file, console on an in-memory terminal).
#include <benchmark/benchmark.h>

#include "adapter/chip_location.h"
#include "bench_support.h"
#include "operations/operations.h"
#include "platform/fake_clock.h"

namespace prog48::bench {
namespace {

constexpr double ACCESSES_PER_READ = 59;

void BM_ReadLocation(benchmark::State& state) {
  FakeClock clock;
  SimAdapter sim(clock);
  AdapterPort adapter(sim);
  for (std::uint16_t a = 0; a < SimChip::SIZE; ++a) sim.chip().preset(a, static_cast<std::uint8_t>(a * 7));
  std::uint16_t address = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readLocation(adapter, address));
    address = (address + 1) & 0x7FF;
  }
  if (sim.contractViolations() != 0) state.SkipWithError("the access sequence broke the wiring contract");
  state.counters["ns_per_read"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
  state.counters["ns_per_access"] = benchmark::Counter(double(state.iterations()) * ACCESSES_PER_READ,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLocation);

void BM_ReadChip2KiB(benchmark::State& state) {
  TempFile file;
  Rig rig;
  for (std::uint16_t a = 0; a < SimChip::SIZE; ++a) rig.sim.chip().preset(a, static_cast<std::uint8_t>(a * 7));
  const std::string keys = "0\r2048\r" + file.path() + "\r";
  for (auto _ : state) {
    state.PauseTiming();
    rig.terminal.clearOutput();
    rig.terminal.type(keys);
    state.ResumeTiming();
    readChipToFile(rig.session);
  }
  if (rig.console.ioStatus().failed()) state.SkipWithError("the read failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * SimChip::SIZE);
}
BENCHMARK(BM_ReadChip2KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace prog48::bench
