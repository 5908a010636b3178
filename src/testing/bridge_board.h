// BridgeBoard: a model of the bridge board's firmware for the tests and the
// benchmark, speaking the bridge protocol over a PortIo (the simulated
// adapter) and timing its waits on a board clock of its own: real time for a
// board served on a pseudo-terminal, modelled time for ModelledBridgeLink.
// Faults to order: silence, garbage, another version or name, a reset or a
// vanishing after so many frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_frames.h"
#include "port/port_io.h"
#include "system/clock.h"

namespace prog48 {

// The board's time: real (waits sleep) or modelled (waits only add).
class BoardTime : public Clock {
 public:
  explicit BoardTime(bool modelled) : modelled_(modelled) {}
  std::uint64_t nowNs() override;
  void delayMs(std::uint16_t ms) override { pass(std::uint64_t{ms} * 1'000'000u); }
  bool simulated() const override { return modelled_; }
  void pass(std::uint64_t ns);
  // Modelled time only: on to at least t.
  void reach(std::uint64_t t) {
    if (t > now_) now_ = t;
  }

 private:
  bool modelled_;
  std::uint64_t now_ = 0;
  std::uint64_t start_ = 0;
};

struct BoardFaults {
  int version = bridge::PROTOCOL_VERSION;
  std::string name = "prog48-bridge/1.0";
  std::uint16_t bufferBytes = 1024;
  bool silent = false;            // answers nothing, ever
  bool garbage = false;           // answers every frame with bytes that are no frame
  int resetAfter = -1;            // greets instead of answering this OPS frame (0: the first)
  int vanishAfter = -1;           // the OPS frame at which it stops answering (0: the first)
  std::uint64_t accessNs = 0;     // what one access takes on the board (modelled time)
  int garbleAt = -1;              // this OPS frame (0: the first) arrives garbled, once
  std::uint32_t waitExtraUs = 0;  // every wait lasts this much longer (a timer that runs slow)
};

class BridgeBoard {
 public:
  BridgeBoard(PortIo& pins, BoardTime& time, BoardFaults faults = {});

  // Bytes from the host: every frame that is whole runs, its answer added to out.
  void receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);
  // The greeting a reset sends, after resting the adapter.
  std::vector<std::uint8_t> reset();
  // Rests the adapter if a sequence was left open longer than the silence
  // limit before now; true when it did.
  bool checkSilence();
  bool rested() const { return rested_; }
  bool vanished() const { return vanished_; }
  int framesRun() const { return framesRun_; }
  // Each wait's measured length on the board, in microseconds, in order.
  const std::vector<std::uint32_t>& waits() const { return waits_; }
  // The board's time when its first wait began and its last ended.
  std::uint64_t firstWaitNs() const { return firstWaitNs_; }
  std::uint64_t lastWaitEndNs() const { return lastWaitEndNs_; }

  static constexpr std::uint64_t SILENCE_LIMIT_NS = 1'000'000'000;

 private:
  std::vector<std::uint8_t> run(const bridge::Frame& frame);
  void rest();

  PortIo& pins_;
  BoardTime& time_;
  BoardFaults faults_;
  bridge::FrameReader reader_;
  bool haveLast_ = false;
  std::uint8_t lastSeq_ = 0;
  std::vector<std::uint8_t> lastAnswer_;
  bool rested_ = false;
  bool vanished_ = false;
  bool open_ = false;  // the last frame run left its sequence open
  std::uint64_t lastEndNs_ = 0;
  int opsFrames_ = 0;
  int framesRun_ = 0;
  std::vector<std::uint32_t> waits_;
  std::uint64_t firstWaitNs_ = 0;
  std::uint64_t lastWaitEndNs_ = 0;
};

}  // namespace prog48
