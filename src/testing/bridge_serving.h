// The bridge board model served two ways: on a pseudo-terminal in real time
// (BridgePty, for prog48 --port serial:/dev/pts/N), and as a BridgeLink in
// modelled time (ModelledBridgeLink, for the benchmark and the unit tests),
// where the line carries ten bits a byte at 1,000,000 baud each way, the
// board spends its own time on each access and wait, and each answer may be
// delivered a modelled USB round trip late.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_link.h"
#include "sim/sim_adapter.h"
#include "testing/bridge_board.h"
#include "testing/recording_port.h"

namespace prog48 {

// A board with a simulated adapter and an erased chip (or the chip given) behind it.
struct ModelledBoard {
  explicit ModelledBoard(bool modelledTime, BoardFaults faults = {}, const Chip& chip = SIMULATED_CHIP)
      : time(modelledTime), adapter(time, chip), pins(adapter), board(pins, time, std::move(faults)) {}
  BoardTime time;
  SimAdapter adapter;
  PassingRecorder pins;  // every access the board made, in order
  BridgeBoard board;
};

class BridgePty {
 public:
  // deliveryDelayNs: each answer written that long after its frame ran.
  explicit BridgePty(BoardFaults faults = {}, std::uint64_t deliveryDelayNs = 0);
  ~BridgePty();
  const std::string& path() const { return path_; }
  // The pseudo-terminal closed at once, as a board unplugged.
  void unplug();
  // Only between runs, or once unplugged.
  ModelledBoard& model() { return model_; }
  std::mutex& lock() { return mutex_; }

 private:
  void serve();

  ModelledBoard model_;
  std::uint64_t delayNs_;
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::thread thread_;
};

class ModelledBridgeLink : public bridge::BridgeLink {
 public:
  static constexpr std::uint64_t BYTE_NS = 10'000;  // 10 bits at 1,000,000 baud
  ModelledBridgeLink(ModelledBoard& model, std::uint64_t deliveryDelayNs) : model_(model), delayNs_(deliveryDelayNs) {}
  bool send(const std::uint8_t* bytes, std::size_t count) override;
  long receive(std::uint8_t* into, std::size_t most, std::uint64_t deadlineNs) override;
  std::uint64_t nowNs() override { return hostNs_; }
  // The host busy elsewhere for ns (a stopped process).
  void idle(std::uint64_t ns) { hostNs_ += ns; }

 private:
  struct Chunk {
    std::uint64_t atNs;  // when its last byte is there
    std::vector<std::uint8_t> bytes;
  };
  void runBoard();

  ModelledBoard& model_;
  std::uint64_t delayNs_;
  std::uint64_t hostNs_ = 0;
  std::uint64_t toBoardFreeNs_ = 0;
  std::uint64_t toHostFreeNs_ = 0;
  std::deque<Chunk> toBoard_;
  std::deque<Chunk> toHost_;
};

}  // namespace prog48
