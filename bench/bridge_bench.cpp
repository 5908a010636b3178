// The bridge board over USB, in the board's time: the board model behind a
// modelled line (ten bits a byte at 1,000,000 baud each way, 2 us a port
// access on the board) that delivers each answer 1 ms late, a USB round trip.
// BM_BridgeReadPass: one read pass of a whole 8749 (goal: at most 2.5 s).
// BM_BridgeProgramLocations: programLocation over a whole 8749, as write's
// loop calls it: from the first pulse to the last against the pulses' own
// time on the board (goal: at most 1.02, 1.01 with the next pulse sent ahead).
// BM_BridgeWholeChipWrite: the write command of a whole 8749 into an erased
// chip, the same ratio, and the whole command's, its reads before and after
// included; its loop reads each location once more before its first pulse
// (a location changed since the plan stops the write), a round trip each.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "adapter/byte_programming.h"
#include "bridge/serial_backend.h"
#include "commands/command_rows.h"
#include "commands/commands.h"
#include "testing/bridge_serving.h"
#include "testing/temp_dir.h"

namespace prog48::bench {
namespace {

constexpr std::uint64_t ROUND_TRIP_NS = 1'000'000;
constexpr std::uint64_t ACCESS_NS = 2'000;

// The board, the line and the host's port on it, greeted.
struct OverUsb {
  OverUsb() : model(true, faults()) {
    opening = bridge::openBridge(
        std::make_unique<ModelledBridgeLink>(model, ROUND_TRIP_NS), [] {}, "/dev/ttyACM0", clock);
  }
  static BoardFaults faults() {
    BoardFaults f;
    f.accessNs = ACCESS_NS;
    return f;
  }
  ModelledBoard model;
  bridge::BridgeClock clock;
  PortOpening opening;
};

int run(OverUsb& usb, const char* command, const std::string& file, int passes) {
  Arguments args;
  args.command = commandNamed(command, "prog48");
  args.file = file;
  args.quiet = true;
  args.passes = passes;
  const PreparedCommand prepared = prepareCommand(args);
  if (prepared.failed()) return -1;
  AdapterPort adapter(*usb.opening.port);
  return runCommand(args, prepared, adapter, usb.clock);
}

void BM_BridgeReadPass(benchmark::State& state) {
  TempDir dir;
  for (auto _ : state) {
    OverUsb usb;
    if (!usb.opening.port) state.SkipWithError("the board did not greet");
    const std::uint64_t start = usb.model.time.nowNs();
    if (run(usb, "read", dir.file("dump.bin"), 1) != 0) state.SkipWithError("the read failed");
    usb.opening.port->release();
    const double seconds = double(usb.model.time.nowNs() - start) / 1e9;
    state.counters["board_s"] = seconds;
    state.SetLabel("one pass over 2048 locations: " + std::to_string(seconds) + " s of board time (goal <= 2.5 s)");
  }
}
BENCHMARK(BM_BridgeReadPass)->Unit(benchmark::kMillisecond)->Iterations(1);

// The board's pulses: their count and time, and first to last against that time.
struct Pulsing {
  std::size_t pulses = 0;
  double floorNs = 0;
  double ratio = 0;
};
Pulsing pulsingOf(const BridgeBoard& board) {
  Pulsing p;
  p.pulses = board.waits().size();
  for (const std::uint32_t us : board.waits()) p.floorNs += double(us) * 1000;
  p.ratio = double(board.lastWaitEndNs() - board.firstWaitNs()) / p.floorNs;
  return p;
}

std::vector<std::uint8_t> wholeImage() {
  std::vector<std::uint8_t> image(SIMULATED_CHIP.locations);
  std::mt19937 random(48);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random() % 255 + 1);  // every location pulsed
  return image;
}

void BM_BridgeProgramLocations(benchmark::State& state) {
  const std::vector<std::uint8_t> image = wholeImage();
  for (auto _ : state) {
    OverUsb usb;
    if (!usb.opening.port) state.SkipWithError("the board did not greet");
    AdapterPort adapter(*usb.opening.port);
    for (std::size_t a = 0; a < image.size(); ++a) {
      programLocation(adapter, usb.clock, SIMULATED_CHIP, std::uint16_t(a), image[a], StopTest::Equal);
    }
    usb.opening.port->release();
    const Pulsing p = pulsingOf(usb.model.board);
    state.counters["pulsing_ratio"] = p.ratio;
    state.SetLabel(std::to_string(p.pulses) + " pulses, " + std::to_string(p.floorNs / 1e9) +
                   " s of them on the board; first to last pulse " + std::to_string(p.ratio) + " x (goal <= 1.01)");
  }
}
BENCHMARK(BM_BridgeProgramLocations)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BridgeWholeChipWrite(benchmark::State& state) {
  TempDir dir;
  const std::vector<std::uint8_t> image = wholeImage();
  const std::string file = dir.file("image.bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  for (auto _ : state) {
    OverUsb usb;
    if (!usb.opening.port) state.SkipWithError("the board did not greet");
    const std::uint64_t start = usb.model.time.nowNs();
    if (run(usb, "write", file, 2) != 0) state.SkipWithError("the write failed");
    usb.opening.port->release();
    const Pulsing p = pulsingOf(usb.model.board);
    const double whole = double(usb.model.time.nowNs() - start) / p.floorNs;
    state.counters["pulsing_ratio"] = p.ratio;
    state.counters["command_ratio"] = whole;
    state.SetLabel(std::to_string(p.pulses) + " pulses; first to last pulse " + std::to_string(p.ratio) +
                   " x, the whole command " + std::to_string(whole) + " x");
  }
}
BENCHMARK(BM_BridgeWholeChipWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace prog48::bench
