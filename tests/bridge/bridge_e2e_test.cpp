// prog48 itself through --port serial: on the simulated board: the real
// firmware on simavr's ATmega328P, the simulated adapter and chip judging
// every access and pulse, the board reset, unplugged or left in silence
// mid-run, and devices that are not the bridge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <thread>

#include "avr_board.h"
#include "pty_harness.h"
#include "testing/temp_dir.h"

namespace prog48::simboard {
namespace {

using namespace std::chrono_literals;

// The board runs as fast as simavr can (some 2.6 times real time), so a whole
// chip takes seconds; prog48's own limits are in real time and only grow the
// more for it.
const std::vector<std::string> FAST = {"--free-running"};

// prog48 run on the board's pseudo-terminal, its outputs into files of dir.
class Prog48Run {
 public:
  Prog48Run(const AvrBoard& board, const TempDir& dir, std::vector<std::string> args) : dir_(dir) {
    std::vector<std::string> argv{PROG48_PATH, "--port", "serial:" + board.ptyPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> pointers;
      for (std::string& a : argv) pointers.push_back(a.data());
      pointers.push_back(nullptr);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  // Waits for the end (killing it after the limit).
  DetachedResult finish(std::chrono::seconds limit = 240s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ADD_FAILURE() << "prog48 did not end";
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return {ExitStatus::fromWait(status), readFileBytes(dir_ / "stdout"), readFileBytes(dir_ / "stderr")};
  }

 private:
  const TempDir& dir_;
  pid_t pid_ = -1;
};

DetachedResult prog48(const AvrBoard& board, std::vector<std::string> args) {
  TempDir outputs;
  Prog48Run run(board, outputs, std::move(args));
  return run.finish();
}

std::string hexOf(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

// A random image of size bytes, every other one left erased (0x00), so a
// whole chip programs in fewer pulses.
std::string halfErasedImage(std::size_t size) {
  std::mt19937 random(48);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 2) bytes[i] = static_cast<char>(1 + random() % 255);
  return bytes;
}

struct PulseStats {
  std::size_t count = 0;
  std::uint64_t shortestNs = 0;
  std::uint64_t longestNs = 0;
};

PulseStats pulseStats(AvrBoard& board) {
  std::istringstream words(board.command("pulsestats"));
  std::string word;
  PulseStats s;
  words >> word >> s.count >> word >> s.shortestNs >> word >> s.longestNs;
  return s;
}

void expectRested(AvrBoard& board) {
  const auto s = board.state();
  EXPECT_EQ(s.registers[0], 4);  // MODE_REST
  EXPECT_EQ(s.registers[1], 0);
  EXPECT_EQ(s.data, 0x05);
}

TEST(BridgeEndToEnd, WritesReadsAndVerifiesAWholeChip) {
  TempDir dir;
  const std::string image = halfErasedImage(1024);
  writeFileBytes(dir / "image.bin", image);
  std::vector<std::string> options = FAST;
  options.insert(options.end(), {"--chip", "8748"});
  AvrBoard board(options, false);

  const auto write = prog48(board, {"--chip", "8748", "write", dir.file("image.bin")});
  EXPECT_EQ(write.status, ExitStatus::exitedWith(0)) << write.err;
  EXPECT_EQ(board.command("chip"), hexOf(image));
  // Every pulse as the board timed it: 25 ms lengthened by 0.5 %, and the
  // accesses that end it (slowed by the next frames arriving meanwhile).
  const PulseStats pulses = pulseStats(board);
  EXPECT_GE(pulses.count, 512u);
  EXPECT_GE(pulses.shortestNs, 25'125'000u);
  EXPECT_LE(pulses.longestNs, 25'175'000u);

  const auto read = prog48(board, {"--chip", "8748", "read", dir.file("read.bin")});
  EXPECT_EQ(read.status, ExitStatus::exitedWith(0)) << read.err;
  EXPECT_EQ(readFileBytes(dir / "read.bin"), image);
  const auto verify = prog48(board, {"--chip", "8748", "verify", dir.file("image.bin")});
  EXPECT_EQ(verify.status, ExitStatus::exitedWith(0)) << verify.err;
  EXPECT_EQ(board.state().violations, 0) << board.command("violations");
}

TEST(BridgeEndToEnd, AWornCellTakesMorePulsesAndADeadOneFails) {
  struct Case {
    const char* what;
    std::vector<std::string> cell;
    int status;
    std::size_t pulsesAt0x10;
  };
  // A worn cell needs 5 pulses, then three times as many further; a dead
  // one gets its 50 and the write says so.
  const Case cases[] = {
      {"worn", {"--weak", "0x10=5"}, 0, 20},
      {"dead", {"--dead", "0x10"}, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string image(32, '\0');
    image[0x10] = '\x5a';
    writeFileBytes(dir / "image.bin", image);
    std::vector<std::string> options = FAST;
    options.insert(options.end(), c.cell.begin(), c.cell.end());
    AvrBoard board(options, false);
    const auto write = prog48(board, {"write", dir.file("image.bin")});
    EXPECT_EQ(write.status, ExitStatus::exitedWith(c.status)) << write.err;
    EXPECT_EQ(board.pulses(0x10).size(), c.pulsesAt0x10);
    if (c.status != 0) {
      EXPECT_NE(write.err.find("0x010"), std::string::npos) << write.err;
    }
  }
}

// A write of a whole 8748 with something done to the board once some pulses
// have gone: the run's result, and the board's.
struct Interrupted {
  DetachedResult result;
  std::string image;
};

Interrupted writeInterrupted(AvrBoard& board, const TempDir& dir, const std::function<void(pid_t)>& act) {
  Interrupted run{{}, halfErasedImage(1024)};
  writeFileBytes(dir / "image.bin", run.image);
  TempDir outputs;
  Prog48Run write(board, outputs, {"--chip", "8748", "write", dir.file("image.bin")});
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (pulseStats(board).count < 40 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  act(write.pid());
  run.result = write.finish();
  return run;
}

// "after programming 13 of 512 locations": how many.
std::size_t programmedCount(const std::string& err) {
  const std::string mark = "after programming ";
  const auto at = err.find(mark);
  if (at == std::string::npos) return 0;
  return std::stoul(err.substr(at + mark.size()));
}

// How many of the image's locations the chip (the board's "chip" answer, in hex) holds, every other one looked at.
std::size_t holdingCount(const std::string& chip, const std::string& image) {
  std::size_t holding = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (chip.substr(2 * i, 2) == hexOf(image.substr(i, 1))) ++holding;
  }
  return holding;
}

TEST(BridgeEndToEnd, ABoardResetOrUnpluggedMidWriteEndsTheRunLosingNothing) {
  struct Case {
    const char* what;
    const char* command;
  };
  const Case cases[] = {{"reset", "reset"}, {"unplugged", "vanish"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> options = FAST;
    options.insert(options.end(), {"--chip", "8748"});
    AvrBoard board(options, false);
    const auto run = writeInterrupted(board, dir, [&](pid_t) { board.command(c.command); });
    EXPECT_EQ(run.result.status, ExitStatus::exitedWith(252)) << run.result.err;
    const std::size_t programmed = programmedCount(run.result.err);
    EXPECT_GT(programmed, 0u) << run.result.err;
    // Every location the board acknowledged holds its byte.
    const std::string chip = board.command("chip");
    EXPECT_GE(holdingCount(chip, run.image), programmed);
    if (std::string(c.command) == "reset") {
      // The board reset greets again: a second run finds the chip as the first left it.
      expectRested(board);
      // Once whatever the first run left in flight has run and fallen silent
      // (and the board greeted nobody), the way a board plugged back in is found.
      const std::uint64_t ended = board.state().timeUs;
      while (board.state().timeUs - ended < 1'200'000u) std::this_thread::sleep_for(20ms);
      const auto read = prog48(board, {"--chip", "8748", "read", dir.file("after.bin"), "--passes", "1"});
      EXPECT_EQ(read.status, ExitStatus::exitedWith(0)) << read.err;
      EXPECT_EQ(hexOf(readFileBytes(dir / "after.bin")), chip);
    }
  }
}

TEST(BridgeEndToEnd, CtrlCEndsTheWriteOnceTheLocationInHandIsAcknowledged) {
  TempDir dir;
  AvrBoard board({"--chip", "8748"}, false);
  const auto run = writeInterrupted(board, dir, [&](pid_t pid) { kill(pid, SIGINT); });
  EXPECT_EQ(run.result.status, ExitStatus::killedBy(SIGINT)) << run.result.err;
  EXPECT_NE(run.result.err.find("interrupted after programming "), std::string::npos) << run.result.err;
  const std::size_t programmed = programmedCount(run.result.err);
  EXPECT_GT(programmed, 0u) << run.result.err;
  // Every location counted holds its byte, and the adapter saw no broken cycle.
  EXPECT_GE(holdingCount(board.command("chip"), run.image), programmed);
  EXPECT_EQ(board.state().violations, 0);
}

TEST(BridgeEndToEnd, ABoardLeftInSilenceMidWriteRestsTheAdapter) {
  TempDir dir;
  std::vector<std::string> options = {"--chip", "8748"};  // board time as real time
  AvrBoard board(options, false);
  // The program killed outright in the middle of its sequence: nothing more comes from the host.
  const auto run = writeInterrupted(board, dir, [&](pid_t pid) { kill(pid, SIGKILL); });
  EXPECT_EQ(run.result.status, ExitStatus::killedBy(SIGKILL));
  const std::uint64_t killedAt = board.state().timeUs;
  while (board.state().registers[0] != 4) {
    ASSERT_LT(board.state().timeUs - killedAt, 1'500'000u) << "not rested";
    std::this_thread::sleep_for(20ms);
  }
  expectRested(board);
}

// A frame of the protocol with the test's own crc, as text for the harness's garbage command.
std::string frameHex(std::uint8_t kind, std::uint8_t seq, const std::vector<std::uint8_t>& payload) {
  const auto bytes = bridgeFrameBytes(kind, seq, payload);
  return hexOf({bytes.begin(), bytes.end()});
}

TEST(BridgeEndToEnd, WhatIsNotTheBridgeIsRefused) {
  std::vector<std::uint8_t> otherVersion{2, 0xFF, 0x03};
  for (char c : std::string("prog48-bridge/2.0")) otherVersion.push_back(static_cast<std::uint8_t>(c));
  struct Case {
    const char* what;
    std::string sent;  // what the device sends the host, hex
    const char* said;
  };
  const Case cases[] = {
      {"silent", "", "answered nothing in 3 s: is the bridge firmware flashed?"},
      {"garbage", "48656c6c6f2c20776f726c64210d0a", "but no greeting of the bridge"},
      {"another protocol version", frameHex(0x81, 0, otherVersion), "protocol version 2; this prog48 speaks version 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AvrBoard board({"--mute"}, false);
    std::thread sender;
    if (!c.sent.empty()) {
      sender = std::thread([&] {
        std::this_thread::sleep_for(400ms);  // once prog48 has opened the line and flushed it
        board.command("garbage " + c.sent);
      });
    }
    TempDir dir;
    const auto read = prog48(board, {"read", dir.file("read.bin")});
    if (sender.joinable()) sender.join();
    EXPECT_EQ(read.status, ExitStatus::exitedWith(252));
    EXPECT_NE(read.err.find(c.said), std::string::npos) << read.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "read.bin"));
  }
}

}  // namespace
}  // namespace prog48::simboard
