// The command line's write against the menu's W on the same image: 256 bytes
// whose upper half is 00, into an erased chip. W pulses every location; the
// command skips the 128 that already hold 00, so it should take about half the
// time (goal: at most 0.51 of W), and its overhead over the pulse floor of the
// locations it programs should stay within 1.001.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"
#include "bench_support.h"
#include "commands/commands.h"
#include "menu/operations.h"
#include "sim/sim_backend.h"
#include "system/monotonic_clock.h"
#include "system/realtime_scheduling.h"

namespace prog48::bench {
namespace {

constexpr int BYTES = 256;
constexpr int PROGRAMMED = BYTES / 2;
constexpr double PULSE_NS = SIMULATED_CHIP.pulseMs * 1e6;

// state.range(0) is 1 for real-time scheduling.
void BM_CommandWriteAgainstMenuW(benchmark::State& state) {
  const bool wantRealTime = state.range(0) != 0;
  const bool realTime = wantRealTime && tryRealTimeScheduling();
  const std::string note = wantRealTime && !realTime ? "; SCHED_FIFO refused, measured without it" : "";
  std::vector<std::uint8_t> image(BYTES, 0);
  std::mt19937 random(48);
  for (int i = 0; i < PROGRAMMED; ++i) image[std::size_t(i)] = static_cast<std::uint8_t>(random() | 1);
  TempFile file(image);
  for (auto _ : state) {
    Rig menu;
    menu.terminal.type("0\r" + file.path() + "\r");
    const std::uint64_t m0 = menu.clock.nowNs();
    programChipFromFile(menu.session);
    const double menuNs = double(menu.clock.nowNs() - m0);
    const std::size_t menuPulses = pulseStats(menu.sim.chip()).count;

    Rig command;
    Arguments args;
    args.command = commandNamed("write", "prog48-sim");
    args.file = file.path();
    args.quiet = true;
    const PreparedCommand prepared = prepareCommand(args);
    if (prepared.failed()) state.SkipWithError("the image was refused");
    const std::uint64_t c0 = command.clock.nowNs();
    const int status = runCommand(args, prepared, command.adapter, command.clock);
    const double commandNs = double(command.clock.nowNs() - c0);
    const PulseStats pulses = pulseStats(command.sim.chip());
    if (status != 0) state.SkipWithError("the command failed");
    for (int a = 0; a < BYTES; ++a) {
      if (command.sim.chip().value(std::uint16_t(a)) != image[std::size_t(a)]) state.SkipWithError("chip differs");
    }
    const double floorNs = double(pulses.count) * PULSE_NS;
    state.counters["command_over_menu"] = commandNs / menuNs;
    state.counters["command_over_floor"] = commandNs / floorNs;
    state.counters["menu_pulses"] = double(menuPulses);
    state.counters["command_pulses"] = double(pulses.count);
    char label[200];
    std::snprintf(label, sizeof label, "write/W %.4f (%zu pulses against %zu; %.2f s against %.2f s), write/floor %.5f",
                  commandNs / menuNs, pulses.count, menuPulses, commandNs / 1e9, menuNs / 1e9, commandNs / floorNs);
    state.SetLabel(label + note);
  }
  if (realTime) leaveRealTimeScheduling();
}
BENCHMARK(BM_CommandWriteAgainstMenuW)->Arg(0)->Arg(1)->ArgName("realtime")->Iterations(1)->Unit(benchmark::kSecond);

// The same write of 64 bytes with the chip kept in a chip file, which takes
// one write of a byte for each location that changes, against the pulse floor
// (goal: still at most 1.001) and against the same write without a file.
void BM_CommandWriteIntoAChipFile(benchmark::State& state) {
  std::vector<std::uint8_t> image(64);
  std::mt19937 random(49);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() | 1);
  TempFile file(image);
  TempFile chip;
  ::unlink(chip.path().c_str());
  for (auto _ : state) {
    double ns[2] = {0, 0};
    std::size_t pulses = 0;
    for (int withFile = 0; withFile < 2; ++withFile) {
      ::unlink(chip.path().c_str());
      SimBackend source;
      PortRequest request;
      if (withFile) request.values["--chip-file"] = chip.path();
      request.chipWrites = true;
      if (source.configure(request).failed()) state.SkipWithError("the chip file was refused");
      Clock& clock = source.clock();
      PortOpening opening = source.open(request);
      if (!opening.port) {
        state.SkipWithError(opening.message.c_str());
        return;
      }
      AdapterPort adapter(*opening.port);
      Arguments args;
      args.command = commandNamed("write", "prog48-sim");
      args.file = file.path();
      args.quiet = true;
      args.port = request;
      const PreparedCommand prepared = prepareCommand(args);
      if (prepared.failed()) state.SkipWithError("the image was refused");
      const std::uint64_t t0 = clock.nowNs();
      if (runCommand(args, prepared, adapter, clock) != 0) state.SkipWithError("the command failed");
      ns[withFile] = double(clock.nowNs() - t0);
      pulses = pulseStats(static_cast<SimulatedPort&>(*opening.port).adapter().chip()).count;
      opening.port->release();
    }
    const double floorNs = double(pulses) * PULSE_NS;
    state.counters["file_over_floor"] = ns[1] / floorNs;
    state.counters["file_over_none"] = ns[1] / ns[0];
    char label[160];
    std::snprintf(label, sizeof label, "with chip file/floor %.5f, without/floor %.5f (%zu pulses)", ns[1] / floorNs,
                  ns[0] / floorNs, pulses);
    state.SetLabel(label);
  }
}
BENCHMARK(BM_CommandWriteIntoAChipFile)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace prog48::bench
