// prog48-sim --fast write of a whole 8749 (2,048 bytes, none already there)
// into an erased chip: the program's own run in wall time (goal: at most 2 s,
// against the 204.8 s of pulses in real time), and the same write in process
// through the simulator's row, whose chip measures every pulse on the
// simulated clock (goal: 8,192 pulses, none shorter than the chip's 25 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "bench_support.h"
#include "commands/commands.h"
#include "sim/sim_backend.h"

namespace prog48::bench {
namespace {

constexpr std::size_t BYTES = SIMULATED_CHIP.locations;

std::vector<std::uint8_t> wholeImage() {
  std::vector<std::uint8_t> image(BYTES);
  std::mt19937 random(48);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random() % 255 + 1);  // never 00: every location pulsed
  return image;
}

// prog48-sim's exit status, its standard error kept in errFile.
int runSim(const std::vector<std::string>& args, const std::string& errFile) {
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errFile.c_str(), O_WRONLY | O_TRUNC);
    if (err >= 0) dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(PROG48_SIM_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PROG48_SIM_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void BM_FastSimWriteWholeChip(benchmark::State& state) {
  const std::vector<std::uint8_t> image = wholeImage();
  TempFile imageFile(image);
  TempFile err;
  for (auto _ : state) {
    TempFile chipFile(std::vector<std::uint8_t>(BYTES, 0));
    const auto t0 = std::chrono::steady_clock::now();
    const int status =
        runSim({"--fast", "write", imageFile.path(), "--format", "raw", "--chip-file", chipFile.path()}, err.path());
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::ifstream said(err.path());
    const std::string summary((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    std::ifstream chip(chipFile.path(), std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(chip)), std::istreambuf_iterator<char>());
    if (status != 0 || held != std::string(image.begin(), image.end())) state.SkipWithError("the write failed");

    // The same write in process, through the row prog48-sim runs with.
    SimBackend sim;
    PortRequest request;
    request.values["--fast"] = "";
    request.chipWrites = true;
    if (sim.configure(request).failed()) state.SkipWithError("--fast refused");
    PortOpening opening = sim.open(request);
    auto& port = static_cast<SimulatedPort&>(*opening.port);
    AdapterPort adapter(port);
    Arguments args;
    args.command = commandNamed("write", "prog48-sim");
    args.file = imageFile.path();
    args.format = ImageFormat::Raw;
    args.quiet = true;
    const PreparedCommand prepared = prepareCommand(args);
    const std::uint64_t s0 = sim.clock().nowNs();
    if (prepared.failed() || runCommand(args, prepared, adapter, sim.clock()) != 0) {
      state.SkipWithError("the write in process failed");
    }
    const double simulatedS = double(sim.clock().nowNs() - s0) / 1e9;
    const PulseStats pulses = pulseStats(port.adapter().chip());
    const bool floorMet = pulses.count == BYTES * 4 && pulses.minNs >= double(SIMULATED_CHIP.pulseNs());

    state.counters["wall_s"] = wallS;
    state.counters["pulses"] = double(pulses.count);
    state.counters["pulse_min_ms"] = pulses.minNs / 1e6;
    state.counters["pulse_max_ms"] = pulses.maxNs / 1e6;
    state.counters["simulated_s"] = simulatedS;
    char label[240];
    std::snprintf(label, sizeof label,
                  "%.3f s wall (goal <= 2); %zu pulses of %.3f-%.3f ms simulated (floor %s), %.1f s simulated; %s",
                  wallS, pulses.count, pulses.minNs / 1e6, pulses.maxNs / 1e6, floorMet ? "met" : "NOT met", simulatedS,
                  summary.substr(0, summary.find(';', summary.find(';') + 1)).c_str());
    state.SetLabel(label);
  }
}
BENCHMARK(BM_FastSimWriteWholeChip)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace prog48::bench
