// BridgePort: frames out as the board's buffer takes them, answers in order.
#include "bridge/bridge_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/report.h"

namespace prog48::bridge {

namespace {

constexpr std::uint64_t SECOND_NS = 1'000'000'000;
// The accesses after a wait that stay in its frame: the adapter's whole cycle
// (five accesses) that ends a pulse, so no pulse's end waits on another frame.
constexpr std::size_t WAIT_TAIL_ACCESSES = 5;
// How often the same frames go again after the line garbled them.
constexpr int MOST_RESENDS = 3;

// What a failed line says.
std::string lineTrouble(int error) {
  return error == 0 ? std::string("the line hung up (the board unplugged?)") : std::strerror(error);
}

}  // namespace

GreetingWait awaitGreeting(BridgeLink& link, std::uint64_t limitNs, std::uint64_t askAfterNs) {
  GreetingWait result;
  FrameReader reader;
  const std::uint64_t start = link.nowNs();
  std::uint64_t askAt = start + askAfterNs;
  const std::vector<std::uint8_t> hello = encodeFrame(KIND_HELLO, 0, nullptr, 0);
  for (;;) {
    const std::uint64_t now = link.nowNs();
    if (now >= start + limitNs) return result;
    if (now >= askAt) {
      if (!link.send(hello.data(), hello.size())) {
        result.failed = true;
        result.error = errno;
        return result;
      }
      askAt = now + SECOND_NS;
    }
    std::uint8_t bytes[256];
    const long n = link.receive(bytes, sizeof bytes, std::min(askAt, start + limitNs));
    if (n < 0) {
      result.failed = true;
      result.error = errno;
      return result;
    }
    result.bytes += static_cast<std::size_t>(n);
    reader.feed(bytes, static_cast<std::size_t>(n));
    Frame frame;
    while (reader.next(frame)) {
      if (parseGreeting(frame, result.greeting)) {
        result.greeted = true;
        return result;
      }
    }
  }
}

BridgePort::BridgePort(std::unique_ptr<BridgeLink> link, std::function<void()> close, std::string device,
                       const Greeting& greeting, BridgeClock& clock)
    : link_(std::move(link)),
      close_(std::move(close)),
      device_(std::move(device)),
      clock_(clock),
      credit_(std::max<std::size_t>(greeting.bufferBytes, 2 * FRAME_OVERHEAD)) {
  lastAnswerNs_ = link_->nowNs();
  clock_.attach(this);
}

BridgePort::~BridgePort() { release(); }

void BridgePort::queue(Op op) {
  if (!open_) fail(device_ + ": used after release");
  if (op.kind != OpKind::Wait) ++asked_;
  op.access = asked_;
  opBytes_ += op.size;
  ops_.push_back(op);
  sendFrames(false, 0);
}

void BridgePort::write(PortRegister reg, std::uint8_t value) {
  if (reg == PortRegister::Status) fail(std::string("the ") + registerName(reg) + " register is not written");
  const bool data = reg == PortRegister::Data;
  if (value < 0x40) {
    queue({OpKind::Access,
           1,
           {static_cast<std::uint8_t>((data ? OP_WRITE_DATA_SHORT : OP_WRITE_CONTROL_SHORT) | value)},
           nullptr,
           0});
  } else {
    queue({OpKind::Access, 2, {data ? OP_WRITE_DATA : OP_WRITE_CONTROL, value}, nullptr, 0});
  }
}

void BridgePort::readLater(PortRegister reg, std::uint8_t* into) {
  const std::uint8_t op = reg == PortRegister::Status ? OP_READ_STATUS
                          : reg == PortRegister::Data ? OP_READ_DATA
                                                      : OP_READ_CONTROL;
  queue({OpKind::Read, 1, {op}, into, 0});
}

std::uint8_t BridgePort::read(PortRegister reg) {
  std::uint8_t value = 0;
  readLater(reg, &value);
  settleThrough(asked_);
  return value;
}

void BridgePort::wait(std::uint32_t us) {
  queue({OpKind::Wait,
         3,
         {OP_WAIT, static_cast<std::uint8_t>(us & 0xFF), static_cast<std::uint8_t>((us >> 8) & 0xFF)},
         nullptr,
         0});
}

void BridgePort::settleThrough(std::uint64_t asked) {
  if (asked <= made_ || !open_) return;
  sendFrames(true, asked);
  while (made_ < asked) takeAnswer();
}

void BridgePort::sendFrames(bool all, std::uint64_t through) {
  for (;;) {
    if (ops_.empty()) return;
    // The longest frame from the front: its payload and its answer within a
    // frame's bytes, up to `through`, never ending on a wait, just before one,
    // or within the accesses that end one.
    std::size_t bytes = 0, answer = 4, count = 0, cut = 0;
    std::size_t sinceWait = WAIT_TAIL_ACCESSES;  // accesses since the last wait
    bool full = false;
    while (count < ops_.size()) {
      const Op& op = ops_[count];
      const std::size_t more = op.kind == OpKind::Read ? 1 : op.kind == OpKind::Wait ? 2 : 0;
      if (bytes + op.size > MOST_PAYLOAD || answer + more > MOST_PAYLOAD ||
          bytes + op.size + FRAME_OVERHEAD > credit_) {
        full = true;
        break;
      }
      bytes += op.size;
      answer += more;
      ++count;
      const bool waitHere = op.kind == OpKind::Wait;
      const bool waitNext = count < ops_.size() && ops_[count].kind == OpKind::Wait;
      sinceWait = waitHere ? 0 : sinceWait + 1;
      if (!waitNext && sinceWait >= WAIT_TAIL_ACCESSES) cut = count;
      if (all && op.access == through && sinceWait >= WAIT_TAIL_ACCESSES && !waitNext) break;
      // A board with nothing in hand starts on a short first frame, up to the
      // accesses that end its first wait, so a pulse begins as soon as it can.
      if (all && sent_.empty() && sinceWait == WAIT_TAIL_ACCESSES) break;
    }
    if (!full && !all) return;  // not a whole frame yet: more accesses may join it
    if (full) {
      if (cut == 0) cut = count;  // waits back to back: nothing better to do
      count = cut;
    } else if (count < ops_.size()) {
      // Ended at `through`: the frame whose answer is awaited.
    }
    std::size_t size = FRAME_OVERHEAD;
    for (std::size_t i = 0; i < count; ++i) size += ops_[i].size;
    // The board's buffer takes it once enough of the frames before it are answered.
    while (inFlight_ + size > credit_) takeAnswer();
    sendFrame(count, withoutPause_ || count < ops_.size() || !all);
  }
}

void BridgePort::sendFrame(std::size_t count, bool more) {
  Sent sent{++seq_, FRAME_OVERHEAD, {}, 0, 0, 0, link_->nowNs(), {}, false};
  std::vector<std::uint8_t> payload;
  for (std::size_t i = 0; i < count; ++i) {
    const Op& op = ops_.front();
    payload.insert(payload.end(), op.bytes, op.bytes + op.size);
    if (op.kind == OpKind::Read) sent.reads.push_back(op.into);
    if (op.kind == OpKind::Wait) {
      ++sent.waits;
      sent.waitsUs += stretchedWaitUs(op.bytes[1] | (std::uint32_t{op.bytes[2]} << 8));
    }
    sent.access = op.access;
    opBytes_ -= op.size;
    ops_.pop_front();
  }
  sent.frame = encodeFrame(more ? KIND_OPS_OPEN : KIND_OPS, sent.seq, payload.data(), payload.size());
  sent.size = sent.frame.size();
  if (!link_->send(sent.frame.data(), sent.frame.size())) lost(lineTrouble(errno));
  if (sent_.empty()) lastAnswerNs_ = sent.sentNs;
  inFlight_ += sent.size;
  sent_.push_back(std::move(sent));
}

void BridgePort::takeAnswer() {
  if (sent_.empty()) return;
  for (;;) {
    Frame frame;
    while (reader_.next(frame)) {
      if (frame.kind == KIND_ACK) {
        takeAck(frame);
        return;
      }
      if (frame.kind == KIND_GREETING) {
        lost("the board started again in the middle of the run (it was reset, or lost its power)");
      }
      if (frame.kind == KIND_ERROR) {
        const int code = frame.payload.empty() ? 0 : frame.payload[0];
        if (code == ERROR_RESTED) {
          lost("the board rested the adapter: it heard nothing from this program for too long");
        }
        if (code == ERROR_BAD_FRAME || code == ERROR_OUT_OF_ORDER) {
          takeRefusal();
          continue;
        }
        lost("the board refused a frame (error " + std::to_string(code) +
             "): its firmware does not match this program");
      }
      lost("the board sent a frame of unknown kind " + std::to_string(frame.kind));
    }
    // The oldest frame's own waits, then the limit.
    const Sent& oldest = sent_.front();
    const std::uint64_t deadline = std::max(lastAnswerNs_, oldest.sentNs) + oldest.waitsUs * 1000u + ANSWER_LIMIT_NS;
    std::uint8_t bytes[512];
    const long n = link_->receive(bytes, sizeof bytes, deadline);
    if (n < 0) lost(lineTrouble(errno));
    if (n == 0 && link_->nowNs() >= deadline) lost("the board stopped answering (unplugged, or reset?)");
    reader_.feed(bytes, static_cast<std::size_t>(n));
  }
}

void BridgePort::takeRefusal() {
  if (refused_ == sent_.size()) return;  // an answer to no frame of ours
  Sent& refused = sent_[refused_++];
  refused.refused = true;
  inFlight_ -= refused.size;
  lastAnswerNs_ = link_->nowNs();
  if (refused_ < sent_.size()) return;
  // Nothing runs behind a dropped frame: all of them again, in their order.
  if (++resends_ > MOST_RESENDS)
    lost("the line to the board garbled the same frames " + std::to_string(resends_) + " times");
  for (Sent& again : sent_) {
    if (!link_->send(again.frame.data(), again.frame.size())) lost(lineTrouble(errno));
    again.refused = false;
    again.sentNs = link_->nowNs();
    inFlight_ += again.size;
  }
  refused_ = 0;
}

void BridgePort::takeAck(const Frame& frame) {
  Sent& oldest = sent_.front();
  if (frame.seq != oldest.seq) {
    lost("the board answered frame " + std::to_string(frame.seq) + " where " + std::to_string(oldest.seq) + " was due");
  }
  if (frame.payload.size() != oldest.reads.size() + 2 * oldest.waits + 4) {
    lost("the board's answer has " + std::to_string(frame.payload.size()) + " bytes where " +
         std::to_string(oldest.reads.size() + 2 * oldest.waits + 4) + " were due");
  }
  const std::uint8_t* p = frame.payload.data();
  for (std::uint8_t* into : oldest.reads) *into = *p++;
  const std::uint64_t now = link_->nowNs();
  for (std::size_t i = 0; i < oldest.waits; ++i, p += 2) clock_.waitMeasured(p[0] | (std::uint32_t{p[1]} << 8));
  clock_.boardTime(p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24), now);
  made_ = oldest.access;
  if (oldest.refused) {
    --refused_;  // answered after all: the error was about noise, not this frame
  } else {
    inFlight_ -= oldest.size;
  }
  resends_ = 0;
  lastAnswerNs_ = now;
  sent_.pop_front();
}

void BridgePort::lost(const std::string& what) {
  const std::string message = device_ + ": " + what;
  if (releasing_) throw message;  // release's own flush: said there
  open_ = false;
  ops_.clear();
  sent_.clear();
  fail(message);
}

void BridgePort::release() {
  if (!open_) {
    if (close_) {
      close_();
      close_ = nullptr;
      clock_.attach(nullptr);
    }
    return;
  }
  releasing_ = true;
  try {
    settleThrough(asked_);
  } catch (const std::string& message) {
    report::error(message);
  }
  open_ = false;
  release();
}

}  // namespace prog48::bridge
