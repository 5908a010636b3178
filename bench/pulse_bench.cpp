// Pulse length: 256 programming pulses through the real delayMs, timed by the
// simulator at the port (from the write that starts MODE_WRITE_PULSE to the one
// that ends it). Idle, under a busy process on every core, and under load with
// real-time scheduling. Also the sleep's wake-up lateness, which sets how long
// before the deadline MonotonicClock must stop sleeping and start spinning.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "adapter/chip_location.h"
#include "bench_support.h"
#include "port/traced_port.h"
#include "sim/sim_backend.h"
#include "system/monotonic_clock.h"
#include "system/realtime_scheduling.h"

namespace prog48::bench {
namespace {

constexpr int PULSES = 256;

// Why real-time scheduling was asked for and not granted, for the label.
std::string refusal(bool wanted, bool granted) {
  if (!wanted || granted) return "";
  return std::string("; SCHED_FIFO refused (") + std::strerror(errno) + "), measured without it";
}

void runPulses(benchmark::State& state, const std::string& note) {
  for (auto _ : state) {
    Rig rig;
    for (int i = 0; i < PULSES; ++i) {
      pulseLocation(rig.adapter, rig.clock, SIMULATED_CHIP, static_cast<std::uint16_t>(i),
                    static_cast<std::uint8_t>(i));
    }
    reportPulses(state, pulseStats(rig.sim.chip()), note);
  }
}

// Under load with and without SCHED_FIFO: state.range(0) is 1 for real time.
void withPolicy(benchmark::State& state, bool load) {
  const bool wantRealTime = state.range(0) != 0;
  bool realTime = false;
  if (wantRealTime) realTime = tryRealTimeScheduling();
  const std::string note = refusal(wantRealTime, realTime);
  state.counters["realtime"] = realTime ? 1 : 0;
  {
    std::unique_ptr<BusyLoad> busy;
    if (load) busy = std::make_unique<BusyLoad>();
    if (busy) state.counters["load_procs"] = double(busy->processes());
    runPulses(state, note);
  }
  if (realTime) leaveRealTimeScheduling();
}

void BM_PulseLength(benchmark::State& state) { withPolicy(state, false); }
BENCHMARK(BM_PulseLength)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

void BM_PulseLengthUnderLoad(benchmark::State& state) { withPolicy(state, true); }

// The same pulses with --trace's port in the way, writing its VCD file: the
// trace must not lengthen them beyond BM_PulseLength's figures.
void BM_PulseLengthTraced(benchmark::State& state) {
  for (auto _ : state) {
    MonotonicClock clock;
    TempFile traceFile;
    auto simulated = std::make_unique<SimulatedPort>(clock, nullptr);
    SimulatedPort& sim = *simulated;
    auto traced = TracedPort::create(std::move(simulated), clock, traceFile.path());
    if (!traced) {
      state.SkipWithError("cannot create the trace file");
      return;
    }
    AdapterPort adapter(*traced);
    for (int i = 0; i < PULSES; ++i) {
      pulseLocation(adapter, clock, SIMULATED_CHIP, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i));
    }
    reportPulses(state, pulseStats(sim.adapter().chip()));
    traced->release();
  }
}
BENCHMARK(BM_PulseLengthTraced)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PulseLengthUnderLoad)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

// How late an absolute clock_nanosleep wakes up: 1,000 sleeps of 2 ms. The spin
// margin has to cover this lateness, or the pulse is stretched by it.
void sleepLateness(benchmark::State& state, bool load) {
  const bool wantRealTime = state.range(0) != 0;
  const bool realTime = wantRealTime && tryRealTimeScheduling();
  const std::string note = refusal(wantRealTime, realTime);
  state.counters["realtime"] = realTime ? 1 : 0;
  std::vector<double> lateUs;
  {
    std::unique_ptr<BusyLoad> busy;
    if (load) busy = std::make_unique<BusyLoad>();
    MonotonicClock clock;
    for (auto _ : state) {
      for (int i = 0; i < 1000; ++i) {
        const std::uint64_t wake = clock.nowNs() + 2'000'000;
        timespec ts{static_cast<time_t>(wake / 1'000'000'000u), static_cast<long>(wake % 1'000'000'000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        lateUs.push_back(double(clock.nowNs() - wake) / 1e3);
      }
    }
  }
  if (realTime) leaveRealTimeScheduling();
  std::sort(lateUs.begin(), lateUs.end());
  const auto at = [&](double q) { return lateUs[std::size_t(q * double(lateUs.size() - 1))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["p999_us"] = at(0.999);
  state.counters["max_us"] = lateUs.back();
  char label[128];
  std::snprintf(label, sizeof label, "wake-up late us: median %.1f p99 %.1f p99.9 %.1f max %.1f", at(0.5), at(0.99),
                at(0.999), lateUs.back());
  state.SetLabel(label + note);
}

void BM_SleepLateness(benchmark::State& state) { sleepLateness(state, false); }
BENCHMARK(BM_SleepLateness)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

void BM_SleepLatenessUnderLoad(benchmark::State& state) { sleepLateness(state, true); }
BENCHMARK(BM_SleepLatenessUnderLoad)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace prog48::bench
