// The bridge firmware on the simulated board, spoken to frame by frame: its
// greeting and rest state, accesses judged by the simulated adapter and chip,
// pulses timed on the board's timer, retries, errors and the silence limit.
#include "avr_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "adapter/adapter_port.h"
#include "adapter/chip_location.h"
#include "testing/temp_dir.h"

namespace prog48::simboard {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t OPS = 0x01, HELLO = 0x02, OPS_OPEN = 0x11;
constexpr std::uint8_t GREETING = 0x81, ACK = 0x82, ERROR = 0x83;

// The host's own location cycles, recorded as bridge operations: the accesses
// do not depend on the values read, so a recording with reads answered 0 is
// the very sequence.
class OpsRecorder : public PortIo, public Clock {
 public:
  void write(PortRegister reg, std::uint8_t value) override {
    // The one-byte forms where the value fits, as the protocol means them.
    if (reg == PortRegister::Data && value < 0x40) {
      ops.push_back(static_cast<std::uint8_t>(0x40 | value));
    } else if (reg == PortRegister::Control && value < 0x40) {
      ops.push_back(value);
    } else {
      ops.push_back(reg == PortRegister::Data ? 0x80 : 0x81);
      ops.push_back(value);
    }
  }
  std::uint8_t read(PortRegister) override {
    ops.push_back(0xC0);
    return 0;
  }
  std::uint64_t nowNs() override { return 0; }
  void delayMs(std::uint16_t ms) override { appendWait(ops, ms * 1000u); }
  std::vector<std::uint8_t> ops;
};

std::vector<std::uint8_t> pulseOps(std::uint16_t address, std::uint8_t value) {
  OpsRecorder recorder;
  AdapterPort adapter(recorder);
  pulseLocation(adapter, recorder, SIMULATED_CHIP, address, value);
  return recorder.ops;
}

std::vector<std::uint8_t> readOps(std::uint16_t address) {
  OpsRecorder recorder;
  AdapterPort adapter(recorder);
  readLocation(adapter, address);
  return recorder.ops;
}

// readLocation reads registers 3, 2, 3, 2; the second pair counts. A status
// byte carries the nibble in bits 4 to 7, in negative logic but for Busy.
std::uint8_t byteOfReads(const std::vector<std::uint8_t>& reads, std::size_t at) {
  const auto nibble = [](std::uint8_t status) { return ((status & 0xF0) ^ 0x70) >> 4; };
  return static_cast<std::uint8_t>(nibble(reads[at + 2]) << 4 | nibble(reads[at + 3]));
}

std::string text(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void expectRested(AvrBoard& board) {
  const auto s = board.state();
  EXPECT_EQ(s.registers[0], MODE_REST);
  EXPECT_EQ(s.registers[1], 0);
  EXPECT_EQ(s.data, 0x05);
  EXPECT_EQ(s.violations, 0);
}

void expectGreeting(const std::optional<BridgeFrame>& frame) {
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, GREETING);
  EXPECT_EQ(frame->seq, 0);
  ASSERT_GE(frame->payload.size(), 3u);
  EXPECT_EQ(frame->payload[0], 1);                              // protocol version
  EXPECT_EQ(frame->payload[1] | frame->payload[2] << 8, 1023);  // receive buffer
  EXPECT_EQ(text(frame->payload, 3), "prog48-bridge/1.0");
}

TEST(AvrBoard, GreetsAtRestAfterEveryResetAndOnHello) {
  AvrBoard board;
  expectGreeting(board.receive());
  expectRested(board);

  // Leave the adapter away from rest, then reset the board: it rests again before greeting.
  std::vector<std::uint8_t> ops;
  appendWriteNibble(ops, REG_ADDRESS_HIGH, 9);
  appendWriteNibble(ops, REG_MODE, MODE_IDLE);
  board.sendFrame(OPS, 1, ops);
  ASSERT_TRUE(board.receive());
  EXPECT_EQ(board.state().registers[REG_ADDRESS_HIGH], 9);
  EXPECT_EQ(board.command("reset"), "ok");
  expectGreeting(board.receive());
  expectRested(board);

  board.sendFrame(HELLO, 7, {});
  expectGreeting(board.receive());
}

TEST(AvrBoard, ReadsAndProgramsTheChipThroughTheAdapter) {
  TempDir dir;
  const auto preset = dir.path() / "chip.bin";
  std::ofstream(preset, std::ios::binary) << std::string("\x00\x5a\xc3", 3);
  AvrBoard board({"--preset", preset.string()});
  expectGreeting(board.receive());

  std::vector<std::uint8_t> ops = readOps(1);
  const std::vector<std::uint8_t> second = readOps(2);
  ops.insert(ops.end(), second.begin(), second.end());
  board.sendFrame(OPS, 1, ops);
  auto ack = board.receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->kind, ACK);
  EXPECT_EQ(ack->seq, 1);
  ASSERT_EQ(ack->payload.size(), 8u + 4u);
  EXPECT_EQ(byteOfReads(ack->payload, 0), 0x5a);
  EXPECT_EQ(byteOfReads(ack->payload, 4), 0xc3);
  const std::uint32_t readDone = le32(ack->payload, 8);

  // One pulse of 25 ms: the board lengthens it by 0.5 %, and the chip, timing
  // it on the board's cycles, sees that length and the five accesses that end
  // it, each close to its 1 us: within 10 us in all, never short.
  board.sendFrame(OPS, 2, pulseOps(0, 0x81));
  ack = board.receive();
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->payload.size(), 2u + 4u);
  const unsigned measured = ack->payload[0] | ack->payload[1] << 8;
  EXPECT_GE(measured, 25'125u);
  EXPECT_LE(measured, 25'130u);
  EXPECT_GT(le32(ack->payload, 2) - readDone, 25'125u);
  const auto lengths = board.pulses(0);
  ASSERT_EQ(lengths.size(), 1u);
  EXPECT_GE(lengths[0], 25'125'000u);
  EXPECT_LE(lengths[0], 25'135'000u);
  EXPECT_EQ(board.command("chip").substr(0, 6), "815ac3");
  // No two of the adapter's writes closer than the 1 us its latches need.
  std::istringstream gaps(board.command("accessstats"));
  std::string word;
  std::uint64_t count = 0, shortestNs = 0;
  gaps >> word >> count >> word >> shortestNs;
  EXPECT_GT(count, 100u);
  EXPECT_GE(shortestNs, 1'000u);
  EXPECT_EQ(board.state().violations, 0) << board.command("violations");
}

TEST(AvrBoard, AWaitOpeningAFrameCountsFromTheLastFramesLastAccess) {
  AvrBoard board;
  expectGreeting(board.receive());
  // The pulse starts at the end of one frame; the wait and the access that
  // ends it come in the next, some milliseconds later: the pulse still lasts
  // the wait from its start.
  const std::vector<std::uint8_t> ops = pulseOps(4, 0x22);
  const auto wait = std::find(ops.begin(), ops.end(), 0xE0);
  ASSERT_NE(wait, ops.end());
  board.sendFrame(OPS_OPEN, 1, {ops.begin(), wait});
  ASSERT_TRUE(board.receive());
  std::this_thread::sleep_for(5ms);
  board.sendFrame(OPS, 2, {wait, ops.end()});
  const auto ack = board.receive();
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->payload.size(), 2u + 4u);
  EXPECT_LE(ack->payload[0] | ack->payload[1] << 8, 25'130);
  const auto lengths = board.pulses(4);
  ASSERT_EQ(lengths.size(), 1u);
  EXPECT_GE(lengths[0], 25'125'000u);
  EXPECT_LE(lengths[0], 25'135'000u);
}

TEST(AvrBoard, RegistersReadAsAPortsDo) {
  AvrBoard board;
  expectGreeting(board.receive());
  // The data latch and the control register read back as written; with
  // control bit 5 the data pins turn to inputs and a data read gives the wires
  // (D0 held high by its pull-up, the rest low); the latch comes back once
  // they drive again.
  board.sendFrame(OPS, 1, {0x80, 0xA7, 0xC1, 0x81, 0x2B, 0xC2, 0xC1, 0x81, 0x0B, 0xC1});
  const auto ack = board.receive();
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->payload.size(), 4u + 4u);
  EXPECT_EQ(ack->payload[0], 0xA7);
  EXPECT_EQ(ack->payload[1], 0x2B);
  EXPECT_EQ(ack->payload[2], 0x01);
  EXPECT_EQ(ack->payload[3], 0xA7);
}

TEST(AvrBoard, RetriedFrameIsAnsweredAgainWithoutRunning) {
  AvrBoard board;
  expectGreeting(board.receive());
  board.sendFrame(OPS, 5, pulseOps(3, 0x11));
  const auto first = board.receive();
  ASSERT_TRUE(first);
  board.sendFrame(OPS, 5, pulseOps(3, 0x11));
  const auto again = board.receive();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, ACK);
  EXPECT_EQ(again->payload, first->payload);  // the stored answer, its time included
  EXPECT_EQ(board.pulses(3).size(), 1u);

  // A frame that skips a seq would run out of order: refused, nothing runs.
  board.sendFrame(OPS, 7, pulseOps(3, 0x11));
  const auto skipped = board.receive();
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->kind, ERROR);
  EXPECT_EQ(skipped->payload, std::vector<std::uint8_t>{5});
  EXPECT_EQ(board.pulses(3).size(), 1u);
  board.sendFrame(OPS, 6, pulseOps(3, 0x11));
  const auto next = board.receive();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->kind, ACK);
  EXPECT_EQ(board.pulses(3).size(), 2u);
}

TEST(AvrBoard, AnswersEveryBadFrameAndRunsNothingOfIt) {
  // Each frame starts with a data write of 0x04 that would show if anything ran.
  const auto withWrite = [](std::vector<std::uint8_t> rest) {
    rest.insert(rest.begin(), 0x44);
    return rest;
  };
  std::vector<std::uint8_t> badCrc = bridgeFrameBytes(OPS, 1, withWrite({0x45}));
  badCrc.back() ^= 0x01;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"crc", badCrc, 1},
      {"unknown operation", bridgeFrameBytes(OPS, 1, withWrite({0x90})), 2},
      {"wait of 0", bridgeFrameBytes(OPS, 1, withWrite({0xE0, 0, 0, 0x45})), 2},
      {"operation cut off", bridgeFrameBytes(OPS, 1, withWrite({0x80})), 2},
      {"unknown kind", bridgeFrameBytes(0x05, 1, {}), 3},
      {"answer too long", bridgeFrameBytes(OPS, 1, withWrite(std::vector<std::uint8_t>(252, 0xC0))), 6},
      {"truncated", {0xA5, OPS, 1, 10, 0x44}, 1},
  };
  AvrBoard board;
  expectGreeting(board.receive());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board.send(c.bytes);
    const auto answer = board.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, ERROR);
    EXPECT_EQ(answer->payload, std::vector<std::uint8_t>{c.code});
    EXPECT_EQ(board.state().data, 0x05);
  }
  // Bytes before a frame's start are skipped; the frame behind them runs.
  std::vector<std::uint8_t> noise{0x00, 0x17, 0xFF};
  const auto good = bridgeFrameBytes(OPS, 1, {0xC2});
  noise.insert(noise.end(), good.begin(), good.end());
  board.send(noise);
  const auto answer = board.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, ACK);
  EXPECT_EQ(answer->payload[0], 0x04);  // the control register as last written
}

TEST(AvrBoard, FramesFillingTheBufferAreAllAnsweredInOrder) {
  AvrBoard board;
  expectGreeting(board.receive());
  std::vector<std::uint8_t> burst;
  std::uint8_t seq = 0;
  while (true) {
    std::vector<std::uint8_t> ops;
    appendReadNibble(ops, REG_LOW_NIBBLE);
    for (int i = 0; i < 4; ++i) appendWriteNibble(ops, REG_ADDRESS_HIGH, seq & 0x0F);
    const auto frame = bridgeFrameBytes(OPS, seq, ops);
    if (burst.size() + frame.size() > 1023) break;
    burst.insert(burst.end(), frame.begin(), frame.end());
    ++seq;
  }
  board.send(burst);
  for (std::uint8_t expected = 0; expected < seq; ++expected) {
    const auto ack = board.receive();
    ASSERT_TRUE(ack) << "frame " << int{expected};
    EXPECT_EQ(ack->kind, ACK);
    EXPECT_EQ(ack->seq, expected);
  }
  EXPECT_EQ(board.state().registers[REG_ADDRESS_HIGH], (seq - 1) & 0x0F);
}

TEST(AvrBoard, SilenceInAnOpenSequenceRestsTheAdapterUntilHello) {
  AvrBoard board;
  expectGreeting(board.receive());
  std::vector<std::uint8_t> away;
  appendWriteNibble(away, REG_ADDRESS_HIGH, 6);

  // A closed sequence may be followed by silence: nothing changes.
  board.sendFrame(OPS, 1, away);
  ASSERT_TRUE(board.receive());
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(board.state().registers[REG_ADDRESS_HIGH], 6);

  // An open one is rested after 1 s of board time, and then refused.
  board.sendFrame(OPS_OPEN, 2, away);
  ASSERT_TRUE(board.receive());
  const std::uint64_t sent = board.state().timeUs;
  while (board.state().registers[REG_ADDRESS_HIGH] == 6) {
    ASSERT_LT(board.state().timeUs - sent, 1'200'000u) << "not rested";
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(board.state().timeUs - sent, 1'000'000u);
  expectRested(board);
  board.sendFrame(OPS, 3, away);
  auto refused = board.receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ERROR);
  EXPECT_EQ(refused->payload, std::vector<std::uint8_t>{4});
  EXPECT_EQ(board.state().registers[REG_ADDRESS_HIGH], 0);

  board.sendFrame(HELLO, 0, {});
  expectGreeting(board.receive());
  board.sendFrame(OPS, 9, away);
  const auto ack = board.receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->kind, ACK);
  EXPECT_EQ(board.state().registers[REG_ADDRESS_HIGH], 6);
}

}  // namespace
}  // namespace prog48::simboard
