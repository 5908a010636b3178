#include "avr_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace prog48::simboard {

using Clock = std::chrono::steady_clock;

std::uint16_t bridgeCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

std::vector<std::uint8_t> bridgeFrameBytes(std::uint8_t kind, std::uint8_t seq,
                                           const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> body{kind, seq, static_cast<std::uint8_t>(payload.size())};
  for (std::uint8_t byte : payload) body.push_back(byte);
  const std::uint16_t crc = bridgeCrc(body);
  std::vector<std::uint8_t> frame;
  frame.reserve(body.size() + 3);
  frame.push_back(0xA5);
  for (std::uint8_t byte : body) frame.push_back(byte);
  frame.push_back(crc & 0xFF);
  frame.push_back(crc >> 8);
  return frame;
}

AvrBoard::AvrBoard(std::vector<std::string> options, bool openHostSide) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  std::vector<std::string> args{PROG48_BRIDGE_BOARD_PATH, "--elf", PROG48_BRIDGE_ELF};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toHarness_ = in[1];
  fromHarness_ = out[0];
  const std::string first = readLine(std::chrono::seconds(10));
  if (first.rfind("pty ", 0) != 0) {
    ADD_FAILURE() << "the harness said \"" << first << "\" instead of its pty";
    return;
  }
  ptyPath_ = first.substr(4);
  if (openHostSide) openHost();
}

AvrBoard::~AvrBoard() {
  closeHost();
  if (toHarness_ >= 0) {
    const char quit[] = "quit\n";
    (void)!write(toHarness_, quit, sizeof quit - 1);
    close(toHarness_);
  }
  if (pid_ > 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (fromHarness_ >= 0) close(fromHarness_);
}

void AvrBoard::openHost() {
  host_ = open(ptyPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(host_, 0) << ptyPath_;
  termios raw{};
  tcgetattr(host_, &raw);
  cfmakeraw(&raw);
  tcsetattr(host_, TCSANOW, &raw);
}

void AvrBoard::closeHost() {
  if (host_ >= 0) close(host_);
  host_ = -1;
}

std::string AvrBoard::readLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto end = lineBuffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = lineBuffer_.substr(0, end);
      lineBuffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "(no answer)";
    pollfd p{fromHarness_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fromHarness_, buffer, sizeof buffer);
    if (got <= 0) return "(harness ended)";
    lineBuffer_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string AvrBoard::command(const std::string& line) {
  const std::string text = line + "\n";
  EXPECT_EQ(write(toHarness_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return readLine(std::chrono::seconds(10));
}

void AvrBoard::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (done < bytes.size() && Clock::now() < deadline) {
    const ssize_t put = write(host_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(done, bytes.size());
}

std::vector<std::uint8_t> AvrBoard::drain(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<std::uint8_t> bytes;
  std::swap(bytes, received_);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return bytes;
    pollfd p{host_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[1024];
    const ssize_t got = read(host_, buffer, sizeof buffer);
    if (got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

std::optional<BridgeFrame> AvrBoard::receive(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    while (!received_.empty() && received_[0] != 0xA5) received_.erase(received_.begin());
    if (received_.size() >= 4 && received_.size() >= 6u + received_[3]) {
      const std::size_t length = received_[3];
      const std::vector<std::uint8_t> body(received_.begin() + 1, received_.begin() + 4 + length);
      const std::uint16_t crc = received_[4 + length] | received_[5 + length] << 8;
      if (crc != bridgeCrc(body)) {
        received_.erase(received_.begin());
        continue;
      }
      BridgeFrame frame{body[0], body[1], {body.begin() + 3, body.end()}};
      received_.erase(received_.begin(), received_.begin() + 6 + length);
      return frame;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{host_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[1024];
    const ssize_t got = read(host_, buffer, sizeof buffer);
    if (got > 0) received_.insert(received_.end(), buffer, buffer + got);
  }
}

AvrBoard::AdapterState AvrBoard::state() {
  std::istringstream words(command("state"));
  AdapterState s;
  std::string word;
  words >> word >> s.registers[0] >> s.registers[1] >> s.registers[2] >> s.registers[3] >> word >> s.data >> word >>
      s.control >> word >> s.violations >> word >> s.timeUs;
  EXPECT_FALSE(words.fail()) << "state";
  return s;
}

std::vector<std::uint64_t> AvrBoard::pulses(unsigned address) {
  std::ostringstream line;
  line << "pulses " << std::hex << address;
  std::istringstream words(command(line.str()));
  std::string word;
  std::size_t count = 0;
  words >> word >> count;
  std::vector<std::uint64_t> lengths(count);
  for (auto& ns : lengths) words >> ns;
  return lengths;
}

// Data 0x05 and 0x04 are ops 0x45 and 0x44; control bytes below 0x40 are one op each.
void appendWriteNibble(std::vector<std::uint8_t>& ops, int reg, int value) {
  ops.insert(ops.end(), {0x45, static_cast<std::uint8_t>(((reg & 3) + 4) ^ 0x0B), 0x44,
                         static_cast<std::uint8_t>((value & 0x0F) ^ 0x0B), 0x45});
}

void appendReadNibble(std::vector<std::uint8_t>& ops, int reg) {
  ops.insert(ops.end(), {0x45, static_cast<std::uint8_t>((reg & 3) ^ 0x0B), 0x44, 0x04, 0xC0, 0x45});
}

void appendWait(std::vector<std::uint8_t>& ops, unsigned us) {
  ops.insert(ops.end(), {0xE0, static_cast<std::uint8_t>(us & 0xFF), static_cast<std::uint8_t>(us >> 8)});
}

}  // namespace prog48::simboard
