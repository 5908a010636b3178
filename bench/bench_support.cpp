// Shared pieces of the benchmarks.
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

namespace prog48::bench {

PulseStats pulseStats(const SimChip& chip) {
  std::vector<std::uint64_t> lengths;
  for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a) {
    const auto& l = chip.location(a).pulseLengthsNs;
    lengths.insert(lengths.end(), l.begin(), l.end());
  }
  PulseStats stats;
  stats.count = lengths.size();
  if (lengths.empty()) return stats;
  std::sort(lengths.begin(), lengths.end());
  const auto at = [&](double q) {
    return double(lengths[std::min(lengths.size() - 1, std::size_t(q * double(lengths.size() - 1) + 0.5))]);
  };
  stats.minNs = double(lengths.front());
  stats.medianNs = at(0.5);
  stats.p99Ns = at(0.99);
  stats.maxNs = double(lengths.back());
  for (const std::uint64_t l : lengths) stats.totalNs += double(l);
  return stats;
}

void reportPulses(benchmark::State& state, const PulseStats& stats, const std::string& note) {
  state.counters["pulses"] = double(stats.count);
  state.counters["min_ms"] = stats.minNs / 1e6;
  state.counters["median_ms"] = stats.medianNs / 1e6;
  state.counters["p99_ms"] = stats.p99Ns / 1e6;
  state.counters["max_ms"] = stats.maxNs / 1e6;
  char label[160];
  std::snprintf(label, sizeof label, "pulse ms: min %.4f median %.4f p99 %.4f max %.4f", stats.minNs / 1e6,
                stats.medianNs / 1e6, stats.p99Ns / 1e6, stats.maxNs / 1e6);
  state.SetLabel(label + note);
}

std::uint64_t processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

BusyLoad::BusyLoad() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < cores; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(MAX_SECONDS);  // the default action of SIGALRM ends the child
      volatile std::uint64_t spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) children_.push_back(pid);
  }
  // Let every child get onto a core before the measurement starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

BusyLoad::~BusyLoad() {
  for (const pid_t pid : children_) kill(pid, SIGKILL);
  for (const pid_t pid : children_) waitpid(pid, nullptr, 0);
}

TempFile::TempFile(const std::vector<std::uint8_t>& bytes) {
  char pattern[] = "/tmp/prog48-bench-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  path_ = pattern;
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() { unlink(path_.c_str()); }

}  // namespace prog48::bench
