// AvrBoard: the bridge firmware on the simulated board (prog48-bridge-board) under a test: started with
// pipes for its commands, its pseudo-terminal opened raw, and the bridge's
// frames written and read as the protocol has them, with a crc of the test's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prog48::simboard {

struct BridgeFrame {
  std::uint8_t kind = 0;
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> payload;
};

// The frame check: CRC-16/CCITT reflected (0x8408), from 0xFFFF, bit by bit.
std::uint16_t bridgeCrc(const std::vector<std::uint8_t>& bytes);
// 0xA5, kind, seq, len, payload, crc little endian.
std::vector<std::uint8_t> bridgeFrameBytes(std::uint8_t kind, std::uint8_t seq,
                                           const std::vector<std::uint8_t>& payload);

class AvrBoard {
 public:
  // Starts the harness with these options besides --elf; fails the test if it
  // does not come up. Without openHostSide the pseudo-terminal is left for
  // another program to open.
  explicit AvrBoard(std::vector<std::string> options = {}, bool openHostSide = true);
  ~AvrBoard();
  AvrBoard(const AvrBoard&) = delete;
  AvrBoard& operator=(const AvrBoard&) = delete;

  const std::string& ptyPath() const { return ptyPath_; }
  // Opens the pseudo-terminal raw, as the host would (done by the constructor
  // unless told not to); closeHost closes it.
  void openHost();
  void closeHost();

  // One command line to the harness, its one-line answer.
  std::string command(const std::string& line);

  void send(const std::vector<std::uint8_t>& bytes);
  void sendFrame(std::uint8_t kind, std::uint8_t seq, const std::vector<std::uint8_t>& payload) {
    send(bridgeFrameBytes(kind, seq, payload));
  }
  // The next whole frame with a good crc, or nothing within the limit.
  std::optional<BridgeFrame> receive(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
  // The bytes that came, raw, within the limit.
  std::vector<std::uint8_t> drain(std::chrono::milliseconds limit);

  // The adapter's registers 0 to 3 and the data and control registers it sees
  // (the "state" command), and its contract violations.
  struct AdapterState {
    int registers[4] = {};
    int data = 0;
    int control = 0;
    int violations = 0;
    std::uint64_t timeUs = 0;
  };
  AdapterState state();
  // Pulse lengths of one location, in ns.
  std::vector<std::uint64_t> pulses(unsigned address);

 private:
  std::string readLine(std::chrono::milliseconds limit);

  int pid_ = -1;
  int toHarness_ = -1;
  int fromHarness_ = -1;
  int host_ = -1;
  std::string ptyPath_;
  std::string lineBuffer_;
  std::vector<std::uint8_t> received_;
};

// The adapter's nibble cycles as operations of an OPS frame, access for
// access as the host's adapter code makes them.
void appendWriteNibble(std::vector<std::uint8_t>& ops, int reg, int value);
void appendReadNibble(std::vector<std::uint8_t>& ops, int reg);
void appendWait(std::vector<std::uint8_t>& ops, unsigned us);

}  // namespace prog48::simboard
