// BridgePort: the parallel port's registers reached through the bridge board
// over its serial line. Accesses are gathered into frames and sent as the
// board's buffer takes them; a read's value waits for the board's answer,
// so a caller that queues reads (PortIo::readLater) gets many locations per
// round trip. A wait (BridgeClock's delayMs) is timed on the board and never
// ends a frame, so a pulse is never held waiting for the host. Whatever goes
// wrong on the line (an error, a hang-up, no answer in time, a board that
// started again, a board that rested) fails the port.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_clock.h"
#include "bridge/bridge_frames.h"
#include "bridge/bridge_link.h"
#include "port/claimed_port.h"

namespace prog48::bridge {

// How the bridge's greeting was waited for: the greeting, or what came instead.
struct GreetingWait {
  bool greeted = false;
  Greeting greeting;
  std::size_t bytes = 0;  // bytes that came in all
  int error = 0;          // the line failed: errno (0 with failed set: a hang-up)
  bool failed = false;
};
// Waits up to limitNs for the board's greeting, asking for one (HELLO) after
// askAfterNs and again every second: a board that resets when its port opens
// greets by itself once its bootloader is done.
GreetingWait awaitGreeting(BridgeLink& link, std::uint64_t limitNs, std::uint64_t askAfterNs);

// How long an answer may take beyond the board's own waits before the board
// counts as gone.
inline constexpr std::uint64_t ANSWER_LIMIT_NS = 1'000'000'000;

class BridgePort : public ClaimedPort, public BoardWaits {
 public:
  // link: the line, greeted; close: gives the line back (closes the device);
  // device: how messages name it; clock: the row's clock, told the board's times.
  BridgePort(std::unique_ptr<BridgeLink> link, std::function<void()> close, std::string device,
             const Greeting& greeting, BridgeClock& clock);
  ~BridgePort() override;

  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override;
  void readLater(PortRegister reg, std::uint8_t* into) override;
  std::uint64_t accessesAsked() const override { return asked_; }
  std::uint64_t accessesMade() const override { return made_; }
  void settleThrough(std::uint64_t asked) override;
  // Sends what is asked and waits for the board's answers, then gives the line back.
  void release() override;
  // Without pause: every frame leaves the sequence open, so the board rests
  // the adapter 1 s after the program stops (killed, stopped); otherwise only
  // a frame that another follows at once does.
  void talkWithoutPause(bool without) override { withoutPause_ = without; }

  // A wait of us microseconds on the board's timer, after the accesses asked so far.
  void wait(std::uint32_t us) override;
  std::uint64_t hostNowNs() override { return link_->nowNs(); }
  const std::string& device() const { return device_; }

 private:
  enum class OpKind : std::uint8_t { Access, Read, Wait };
  struct Op {
    OpKind kind;
    std::uint8_t size;
    std::uint8_t bytes[3];
    std::uint8_t* into;    // a read's value
    std::uint64_t access;  // the accesses asked once this op's was
  };
  struct Sent {
    std::uint8_t seq;
    std::size_t size;                  // bytes on the line
    std::vector<std::uint8_t*> reads;  // where each read's value goes
    std::size_t waits;
    std::uint64_t access;             // the accesses made once it is
    std::uint64_t waitsUs;            // the board's time its waits take
    std::uint64_t sentNs;             // when it went
    std::vector<std::uint8_t> frame;  // its bytes, to send again
    bool refused = false;             // the board refused it (garbled, or behind one that was)
  };

  void queue(Op op);
  // Frames of what is asked: full ones only, or (all) every op, one frame
  // ending where the access count reaches `through`.
  void sendFrames(bool all, std::uint64_t through);
  void sendFrame(std::size_t ops, bool more);
  // Waits for the oldest frame's answer and takes it.
  void takeAnswer();
  void takeAck(const Frame& frame);
  // A frame refused for the line's sake: once every frame sent is, all go again in order.
  void takeRefusal();
  [[noreturn]] void lost(const std::string& what);

  std::unique_ptr<BridgeLink> link_;
  std::function<void()> close_;
  std::string device_;
  BridgeClock& clock_;
  std::size_t credit_;  // bytes of frames the board's buffer takes unanswered
  std::deque<Op> ops_;  // asked, not yet sent
  std::size_t opBytes_ = 0;
  std::deque<Sent> sent_;  // sent, not yet answered
  std::size_t inFlight_ = 0;
  std::size_t refused_ = 0;  // of the frames sent
  int resends_ = 0;          // since the last answer that was an ACK
  std::uint8_t seq_ = 0;
  std::uint64_t asked_ = 0;
  std::uint64_t made_ = 0;
  std::uint64_t lastAnswerNs_ = 0;
  FrameReader reader_;
  bool open_ = true;
  bool releasing_ = false;
  bool withoutPause_ = false;
};

}  // namespace prog48::bridge
