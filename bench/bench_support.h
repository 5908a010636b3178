// Shared pieces of the benchmarks: a whole program stack on the simulator with
// the real clock, pulse-length statistics, CPU time, and a load of busy
// processes that the benchmark starts and ends itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/adapter_port.h"
#include "menu/session.h"
#include "sim/sim_adapter.h"
#include "system/monotonic_clock.h"
#include "testing/console_fixture.h"

namespace benchmark {
class State;
}

namespace prog48::bench {

// Terminal in memory, real monotonic clock, simulated adapter with an erased chip.
struct Rig : BasicConsoleFixture<MonotonicClock> {
  Rig() : sim(clock), adapter(sim), session(console, adapter, clock) {}
  SimAdapter sim;
  AdapterPort adapter;
  Session session;
};

// Minimum, median, 99th percentile and maximum of pulse lengths, in nanoseconds.
struct PulseStats {
  std::size_t count = 0;
  double minNs = 0, medianNs = 0, p99Ns = 0, maxNs = 0;
  double totalNs = 0;  // all pulses together
};
// Every pulse the simulated chip saw, at every location.
PulseStats pulseStats(const SimChip& chip);
// The figures as counters (in ms) and as the benchmark's label, followed by note.
void reportPulses(benchmark::State& state, const PulseStats& stats, const std::string& note = "");

// CPU time the process has used (all threads), in nanoseconds.
std::uint64_t processCpuNs();

// One busy process per core while it lives. Each child also ends by itself
// after MAX_SECONDS, so a benchmark that dies leaves no load behind.
class BusyLoad {
 public:
  static constexpr unsigned MAX_SECONDS = 120;
  BusyLoad();
  ~BusyLoad();
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;
  std::size_t processes() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

// A temporary file that is removed again.
class TempFile {
 public:
  explicit TempFile(const std::vector<std::uint8_t>& bytes = {});
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace prog48::bench
