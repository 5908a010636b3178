// Dumps and worn chips on the simulator. A read of the whole chip in two
// passes against one, in port accesses (goal: at most 2.1 times). A write of
// 256 bytes into a chip whose 16 weak locations take only at the seventh
// pulse: each of them should get exactly 7 + 21 pulses, the rest 1 + 3, and
// the image verify; the menu's W then C on the same chip should find the error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "bench_support.h"
#include "commands/commands.h"
#include "menu/operations.h"
#include "sim/sim_backend.h"

namespace prog48::bench {
namespace {

constexpr int BYTES = 256;
constexpr int WEAK_PULSES = 7;
constexpr std::uint16_t weakAddress(int i) { return static_cast<std::uint16_t>(i * 16 + 3); }
constexpr int WEAK = 16;

std::uint64_t readAccesses(int passes, const std::string& output) {
  Rig rig;
  for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a)
    rig.sim.chip().preset(a, static_cast<std::uint8_t>(a * 7 + 1));
  Arguments args;
  args.command = commandNamed("read", "prog48-sim");
  args.file = output;
  args.passes = passes;
  args.quiet = true;
  const PreparedCommand prepared = prepareCommand(args);
  if (prepared.failed()) return 0;
  const std::uint64_t before = rig.sim.portAccesses();
  if (runCommand(args, prepared, rig.adapter, rig.clock) != 0) return 0;
  return rig.sim.portAccesses() - before;
}

void BM_ReadPassesPortAccesses(benchmark::State& state) {
  TempFile output;
  for (auto _ : state) {
    const std::uint64_t one = readAccesses(1, output.path());
    const std::uint64_t two = readAccesses(2, output.path());
    if (one == 0 || two == 0) state.SkipWithError("the read failed");
    state.counters["one_pass"] = double(one);
    state.counters["two_passes"] = double(two);
    state.counters["two_over_one"] = double(two) / double(one);
    char label[160];
    std::snprintf(label, sizeof label, "2,048 locations: %llu port accesses in two passes, %llu in one, %.4f times",
                  static_cast<unsigned long long>(two), static_cast<unsigned long long>(one),
                  double(two) / double(one));
    state.SetLabel(label);
  }
}
BENCHMARK(BM_ReadPassesPortAccesses)->Iterations(1)->Unit(benchmark::kMillisecond);

void makeWorn(SimChip& chip) {
  for (int i = 0; i < WEAK; ++i) chip.setPulsesNeeded(weakAddress(i), WEAK_PULSES);
}

void BM_WriteIntoAWornChip(benchmark::State& state) {
  std::vector<std::uint8_t> image(BYTES);
  std::mt19937 random(50);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() | 1);
  TempFile file(image);
  for (auto _ : state) {
    Rig command;
    makeWorn(command.sim.chip());
    Arguments args;
    args.command = commandNamed("write", "prog48-sim");
    args.file = file.path();
    args.quiet = true;
    const PreparedCommand prepared = prepareCommand(args);
    if (prepared.failed()) state.SkipWithError("the image was refused");
    const int status = runCommand(args, prepared, command.adapter, command.clock);
    std::size_t weakFewest = SIZE_MAX, weakMost = 0, healthyFewest = SIZE_MAX, healthyMost = 0, total = 0;
    bool verifies = status == 0;
    for (int a = 0; a < BYTES; ++a) {
      const auto& cell = command.sim.chip().location(std::uint16_t(a));
      const std::size_t pulses = cell.pulseLengthsNs.size();
      total += pulses;
      const bool weak = a % 16 == 3;
      std::size_t& fewest = weak ? weakFewest : healthyFewest;
      std::size_t& most = weak ? weakMost : healthyMost;
      fewest = std::min(fewest, pulses);
      most = std::max(most, pulses);
      verifies = verifies && cell.value == image[std::size_t(a)];
    }

    Rig menu;
    makeWorn(menu.sim.chip());
    // W, then C with the key that ends C's wait typed ahead.
    menu.terminal.type("0\r" + file.path() + "\r");
    programChipFromFile(menu.session);
    menu.terminal.type("0\r" + file.path() + "\r\r");
    compareChipWithFile(menu.session);
    const bool menuFindsError = menu.shown().find("found error") != std::string::npos;

    state.counters["weak_pulses_min"] = double(weakFewest);
    state.counters["weak_pulses_max"] = double(weakMost);
    state.counters["healthy_pulses_max"] = double(healthyMost);
    state.counters["verifies"] = verifies;
    state.counters["menu_found_error"] = menuFindsError;
    char label[240];
    std::snprintf(
        label, sizeof label,
        "write: %d weak locations got %zu to %zu pulses, the other %d %zu to %zu, %zu in all; image %s; menu W "
        "then C: %s",
        WEAK, weakFewest, weakMost, BYTES - WEAK, healthyFewest, healthyMost, total,
        verifies ? "verified" : "NOT verified", menuFindsError ? "found error" : "NO error found");
    state.SetLabel(label);
  }
}
BENCHMARK(BM_WriteIntoAWornChip)->Iterations(1)->Unit(benchmark::kSecond);

// Intel HEX of values from location 0: data records of 32 bytes, and an
// extended linear address record at every 64 KiB.
std::vector<std::uint8_t> hexWithExtendedAddresses(const std::vector<std::uint8_t>& values) {
  std::string text;
  const auto record = [&](int type, std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
    char field[16];
    unsigned sum = unsigned(count) + (address >> 8 & 0xFF) + (address & 0xFF) + unsigned(type);
    std::snprintf(field, sizeof field, ":%02X%04X%02X", unsigned(count), unsigned(address & 0xFFFF), unsigned(type));
    text += field;
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(field, sizeof field, "%02X", unsigned(bytes[i]));
      text += field;
      sum += bytes[i];
    }
    std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += field;
  };
  for (std::size_t at = 0; at < values.size(); at += 32) {
    if (at % 0x10000 == 0 && at != 0) {
      const std::uint8_t upper[2] = {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)};
      record(4, 0, upper, 2);
    }
    record(0, static_cast<std::uint32_t>(at), values.data() + at, std::min<std::size_t>(32, values.size() - at));
  }
  record(1, 0, nullptr, 0);
  return {text.begin(), text.end()};
}

// identify of an Intel HEX dump: its records filled into bytes from location 0
// take time in proportion to the dump (goal: the time per byte of 512 KiB
// within a few times that of 2 KiB; a fill that rescans the image at every
// location makes it hundreds of times).
void BM_IdentifyAHexDump(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> values(size);
  std::mt19937 random(48);
  for (auto& v : values) v = static_cast<std::uint8_t>(random());
  const TempFile file(hexWithExtendedAddresses(values));
  SimBackend sim;
  const PortBackends backends = simulatorBackends(sim);
  Arguments args;
  args.command = commandNamed("identify", "prog48-sim");
  args.files = {file.path()};
  args.quiet = true;
  for (auto _ : state) {
    if (runWithoutPort(args, backends) != 0) state.SkipWithError("identify failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_IdentifyAHexDump)->Arg(2048)->Arg(16384)->Arg(512 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace prog48::bench
