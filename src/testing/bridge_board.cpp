// BridgeBoard: the frames checked whole, then run op by op.
#include "testing/bridge_board.h"

#include <time.h>

#include "adapter/adapter_port.h"

namespace prog48 {

using namespace bridge;

std::uint64_t BoardTime::nowNs() {
  if (modelled_) return now_;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t now = std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
  if (start_ == 0) start_ = now;
  return now - start_;
}

void BoardTime::pass(std::uint64_t ns) {
  if (modelled_) {
    now_ += ns;
    return;
  }
  const std::uint64_t until = nowNs() + ns;
  // Sleep most of it, then spin: a pulse within a few microseconds of its length.
  if (ns > 200'000) {
    const std::uint64_t sleep = ns - 100'000;
    timespec ts{static_cast<time_t>(sleep / 1'000'000'000u), static_cast<long>(sleep % 1'000'000'000u)};
    ::nanosleep(&ts, nullptr);
  }
  while (nowNs() < until) {
  }
}

BridgeBoard::BridgeBoard(PortIo& pins, BoardTime& time, BoardFaults faults)
    : pins_(pins), time_(time), faults_(std::move(faults)) {}

void BridgeBoard::rest() {
  AdapterPort adapter(pins_);
  adapter.restAdapter();
}

std::vector<std::uint8_t> BridgeBoard::reset() {
  rest();
  haveLast_ = false;
  rested_ = false;
  open_ = false;
  const Greeting g{faults_.version, faults_.bufferBytes, faults_.name};
  const std::vector<std::uint8_t> payload = greetingPayload(g);
  return encodeFrame(KIND_GREETING, 0, payload.data(), payload.size());
}

bool BridgeBoard::checkSilence() {
  if (!open_ || rested_ || time_.nowNs() < lastEndNs_ + SILENCE_LIMIT_NS) return false;
  rest();
  rested_ = true;
  open_ = false;
  return true;
}

void BridgeBoard::receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
  if (faults_.silent || vanished_) return;
  if (faults_.garbage) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(bytes[i] ^ 0x5A));
    return;
  }
  reader_.feed(bytes, count);
  Frame frame;
  while (reader_.next(frame)) {
    const std::vector<std::uint8_t> answer = run(frame);
    out.insert(out.end(), answer.begin(), answer.end());
    if (vanished_) return;
  }
}

std::vector<std::uint8_t> BridgeBoard::run(const Frame& frame) {
  const auto error = [&](std::uint8_t code) { return encodeFrame(KIND_ERROR, frame.seq, &code, 1); };
  if (frame.kind == KIND_HELLO) return reset();
  if (frame.kind != KIND_OPS && frame.kind != KIND_OPS_OPEN) return error(ERROR_UNKNOWN_KIND);
  checkSilence();
  if (rested_) return error(ERROR_RESTED);
  if (haveLast_ && frame.seq == lastSeq_) return lastAnswer_;
  if (haveLast_ && frame.seq != static_cast<std::uint8_t>(lastSeq_ + 1)) return error(ERROR_OUT_OF_ORDER);
  const int index = opsFrames_++;
  if (index == faults_.garbleAt) {
    faults_.garbleAt = -1;
    return error(ERROR_BAD_FRAME);
  }
  if (index == faults_.vanishAfter) {
    vanished_ = true;
    return {};
  }
  if (index == faults_.resetAfter) return reset();
  // Checked whole before anything runs.
  const std::vector<std::uint8_t>& ops = frame.payload;
  std::size_t answer = 4;
  for (std::size_t i = 0; i < ops.size();) {
    const std::uint8_t op = ops[i];
    const std::size_t size = op < 0x80                                         ? 1
                             : (op == OP_WRITE_DATA || op == OP_WRITE_CONTROL) ? 2
                             : op == OP_WAIT                                   ? 3
                                                                               : 1;
    const bool known = op < 0x80 || op == OP_WRITE_DATA || op == OP_WRITE_CONTROL || op == OP_READ_STATUS ||
                       op == OP_READ_DATA || op == OP_READ_CONTROL || op == OP_WAIT;
    if (!known || i + size > ops.size() || (op == OP_WAIT && ops[i + 1] == 0 && ops[i + 2] == 0)) {
      return error(ERROR_UNKNOWN_OPERATION);
    }
    answer += op == OP_WAIT ? 2 : op >= OP_READ_STATUS ? 1 : 0;
    i += size;
  }
  if (answer > MOST_PAYLOAD) return error(ERROR_ANSWER_TOO_LONG);
  std::vector<std::uint8_t> reads, waits;
  for (std::size_t i = 0; i < ops.size();) {
    const std::uint8_t op = ops[i];
    if (op != OP_WAIT) time_.pass(faults_.accessNs);
    if (op < 0x40) {
      pins_.write(PortRegister::Control, op);
      i += 1;
    } else if (op < 0x80) {
      pins_.write(PortRegister::Data, op & 0x3F);
      i += 1;
    } else if (op == OP_WRITE_DATA || op == OP_WRITE_CONTROL) {
      pins_.write(op == OP_WRITE_DATA ? PortRegister::Data : PortRegister::Control, ops[i + 1]);
      i += 2;
    } else if (op == OP_WAIT) {
      const std::uint32_t us = ops[i + 1] | (std::uint32_t{ops[i + 2]} << 8);
      const std::uint64_t started = time_.nowNs();
      if (waits_.empty()) firstWaitNs_ = started;
      time_.pass(std::uint64_t{stretchedWaitUs(us) + faults_.waitExtraUs} * 1000u);
      lastWaitEndNs_ = time_.nowNs();
      const std::uint64_t took = (time_.nowNs() - started) / 1000u;
      const std::uint32_t measured = took > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(took);
      waits_.push_back(measured);
      waits.push_back(static_cast<std::uint8_t>(measured & 0xFF));
      waits.push_back(static_cast<std::uint8_t>(measured >> 8));
      i += 3;
    } else {
      reads.push_back(pins_.read(op == OP_READ_STATUS ? PortRegister::Status
                                 : op == OP_READ_DATA ? PortRegister::Data
                                                      : PortRegister::Control));
      i += 1;
    }
  }
  const std::uint32_t endUs = static_cast<std::uint32_t>(time_.nowNs() / 1000u);
  std::vector<std::uint8_t> payload = reads;
  payload.insert(payload.end(), waits.begin(), waits.end());
  for (int b = 0; b < 4; ++b) payload.push_back(static_cast<std::uint8_t>(endUs >> (8 * b)));
  haveLast_ = true;
  lastSeq_ = frame.seq;
  lastAnswer_ = encodeFrame(KIND_ACK, frame.seq, payload.data(), payload.size());
  open_ = frame.kind == KIND_OPS_OPEN;
  lastEndNs_ = time_.nowNs();
  ++framesRun_;
  return lastAnswer_;
}

}  // namespace prog48
