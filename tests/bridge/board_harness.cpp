// prog48-bridge-board: the bridge board without the board. Runs the real
// prog48-bridge.elf on simavr's ATmega328P at 16 MHz, wires its pins to the
// simulated adapter as the DB-25 connector would (the data and control pins
// drive the adapter's inputs, its status outputs drive A0-A4), and serves the
// UART on a pseudo-terminal, whose path it prints first:
//
//   pty /dev/pts/N
//
// The adapter's clock is the ATmega's cycle count, so the simulated chip judges
// every pulse as the board timed it. Commands on standard input, one a line,
// each answered with one line on standard output:
//   reset          the board resets (as opening the port resets an Uno)
//   vanish         the pseudo-terminal closes: the board is unplugged; the
//                  harness goes on until quit
//   mute / unmute  the board's answers stop reaching the host, or reach it again
//   garbage HEX    the host is sent these bytes, as if the board sent them
//   state          "registers R0 R1 R2 R3 data D control C violations N time US"
//   chip           the chip's bytes, hex, one line
//   pulses ADDR    "pulses N LEN_NS..." for one location
//   pulsestats     "pulses N shortest NS longest NS" over the whole chip
//   accessstats    "gaps N shortest NS median NS": the time between the
//                  adapter's consecutive writes, over the gaps below 100 us
//                  (the accesses within a frame)
//   quit
//
// options: --elf FILE, --answer-delay-us N (each answer reaches the host N us
// of board time after the board sent it: a modelled USB round trip),
// --free-running (the board's work runs as fast as the simulator can, rather
// than board time never ahead of real time; its idle time still passes as real
// time), --chip NAME (the part in the socket, the 8749
// unless told), --preset FILE (the chip's bytes), --weak ADDR=PULSES,
// --dead ADDR, --mute (the board's answers reach the host only after unmute).
#include <fcntl.h>
#include <poll.h>
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_irq.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_adapter.h"
#include "system/clock.h"

namespace prog48 {
namespace {

constexpr std::uint64_t CYCLES_PER_US = 16;
constexpr std::uint64_t SLICE_CYCLES = 100 * CYCLES_PER_US;  // how often the outside world is looked at

// The adapter's time: the ATmega's cycles at 16 MHz.
class BoardClock : public Clock {
 public:
  explicit BoardClock(const avr_t*& avr) : avr_(avr) {}
  std::uint64_t nowNs() override { return avr_->cycle * 1000 / CYCLES_PER_US; }
  void delayMs(std::uint16_t) override {}
  bool simulated() const override { return true; }

 private:
  const avr_t*& avr_;
};

struct Options {
  std::string elf;
  const Chip* chip = &SIMULATED_CHIP;
  bool muted = false;
  std::uint64_t answerDelayUs = 0;
  bool freeRunning = false;
  std::string preset;
  std::vector<std::pair<unsigned, int>> pulsesNeeded;
};

class Board {
 public:
  explicit Board(const Options& options)
      : options_(options), clock_(avrView_), adapter_(clock_, *options.chip), muted_(options.muted) {}

  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool start();
  void run();

 private:
  static void onPortPins(avr_irq_t*, std::uint32_t, void* self) { static_cast<Board*>(self)->pinsChanged(-1, -1); }
  // Told before the new direction is stored, with its value.
  static void onDirectionB(avr_irq_t*, std::uint32_t value, void* self) {
    static_cast<Board*>(self)->pinsChanged(static_cast<int>(value), -1);
  }
  static void onDirectionD(avr_irq_t*, std::uint32_t value, void* self) {
    static_cast<Board*>(self)->pinsChanged(-1, static_cast<int>(value));
  }
  static void onUartOutput(avr_irq_t*, std::uint32_t value, void* self) {
    auto* board = static_cast<Board*>(self);
    board->output_.push_back({board->avr_->cycle, static_cast<std::uint8_t>(value)});
  }
  static void onXon(avr_irq_t*, std::uint32_t, void* self) { static_cast<Board*>(self)->xoff_ = false; }
  static void onXoff(avr_irq_t*, std::uint32_t, void* self) { static_cast<Board*>(self)->xoff_ = true; }
  // The firmware asleep, waiting for a byte or its timer. Paced, the run loop
  // keeps board time behind real time anyway. Free-running, an idle board must
  // still not outrun the host, or the host's own moments would count as its
  // silence: sleeping takes its time in real time, only work runs faster.
  static void onSleep(avr_t*, avr_cycle_count_t cycles) {
    Board* board = sleeper_;
    if (board == nullptr || !board->options_.freeRunning) return;
    board->sleptUs_ += cycles / CYCLES_PER_US;
    if (board->sleptUs_ >= 500) {
      std::this_thread::sleep_for(std::chrono::microseconds(board->sleptUs_));
      board->sleptUs_ = 0;
    }
  }
  static inline Board* sleeper_ = nullptr;
  std::uint64_t sleptUs_ = 0;
  // simavr's messages go to standard error: standard output is the harness's answers.
  static void logToStderr(avr_t*, const int level, const char* format, va_list ap) {
    if (level <= LOG_WARNING) std::vfprintf(stderr, format, ap);
  }

  void pinsChanged(int newDdrB, int newDdrD);
  void driveStatus();
  bool openPty();
  void exchange();
  bool command(const std::string& line);
  void reset();

  Options options_;
  elf_firmware_t firmware_{};
  avr_t* avr_ = nullptr;
  const avr_t* avrView_ = nullptr;
  BoardClock clock_;
  SimAdapter adapter_;
  bool muted_;
  std::uint8_t data_ = 0x05;
  std::uint8_t control_ = 0x04;
  int master_ = -1;
  int slave_ = -1;
  bool xoff_ = false;
  std::deque<std::uint8_t> input_;
  struct Sent {
    std::uint64_t cycle;
    std::uint8_t byte;
  };
  std::deque<Sent> output_;
  std::string commandLine_;
  avr_irq_t* uartInput_ = nullptr;
  avr_irq_t* statusPins_[5] = {};
  avr_irq_t* dataPinsD_[8] = {};
  avr_irq_t* dataPinsB_[2] = {};
  // Gaps between the adapter's writes, in cycles, counted up to GAP_CYCLES.
  static constexpr std::uint64_t GAP_CYCLES = 100 * CYCLES_PER_US;
  std::vector<std::uint64_t> gapCounts_ = std::vector<std::uint64_t>(GAP_CYCLES);
  std::uint64_t lastWriteCycle_ = 0;
  void noteWrite();
};

Board::~Board() {
  if (avr_ != nullptr) {
    avr_terminate(avr_);
    std::free(avr_);
  }
  std::free(firmware_.flash);
  std::free(firmware_.eeprom);
  std::free(firmware_.fuse);
  std::free(firmware_.lockbits);
}

bool Board::start() {
  avr_global_logger_set(logToStderr);
  if (elf_read_firmware(options_.elf.c_str(), &firmware_) != 0) {
    std::cerr << "prog48-bridge-board: cannot read " << options_.elf << "\n";
    return false;
  }
  avr_ = avr_make_mcu_by_name("atmega328p");
  if (avr_ == nullptr) return false;
  avrView_ = avr_;
  avr_init(avr_);
  avr_->frequency = 16'000'000;
  avr_load_firmware(avr_, &firmware_);
  sleeper_ = this;
  avr_->sleep = onSleep;  // board time is paced here, not by simavr

  std::uint32_t flags = 0;  // no usleep on polled reads, no console echo
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  uartInput_ = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), onUartOutput, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), onXon, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), onXoff, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN_ALL), onPortPins, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN_ALL), onPortPins, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_DIRECTION_ALL), onDirectionB,
                          this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_DIRECTION_ALL), onDirectionD,
                          this);
  for (int i = 0; i < 5; ++i) statusPins_[i] = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('C'), i);
  for (int i = 0; i < 8; ++i) dataPinsD_[i] = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), i);
  for (int i = 0; i < 2; ++i) dataPinsB_[i] = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), i);

  SimChip& chip = adapter_.chip();
  if (!options_.preset.empty()) {
    std::ifstream in(options_.preset, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) return false;
    for (std::size_t i = 0; i < bytes.size() && i < chip.size(); ++i)
      chip.preset(static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(bytes[i]));
  }
  for (const auto& [address, pulses] : options_.pulsesNeeded)
    chip.setPulsesNeeded(static_cast<std::uint16_t>(address), pulses);
  driveStatus();
  return openPty();
}

bool Board::openPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* name = ptsname(master_);
  // The harness holds the far end open with the line raw, so that nothing the
  // board sends before the host opens it is echoed back, and the host's closing
  // it is no hang-up for the board.
  slave_ = open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) return false;
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  std::cout << "pty " << name << std::endl;
  return true;
}

// The ATmega's data and control pins, read as the port's registers, reach the
// adapter as the port's writes would; only a register whose pins changed is
// written, as the adapter follows levels. Until the firmware drives the control
// lines (a board in reset drives none) the adapter sees nothing: its supply is
// switched on only once the board has greeted.
void Board::pinsChanged(int newDdrB, int newDdrD) {
  // Data space addresses of PORTB, DDRB, PORTD, DDRD.
  const std::uint8_t pb = avr_->data[0x25];
  const std::uint8_t ddrb = newDdrB >= 0 ? static_cast<std::uint8_t>(newDdrB) : avr_->data[0x24];
  const std::uint8_t pd = avr_->data[0x2B];
  const std::uint8_t ddrd = newDdrD >= 0 ? static_cast<std::uint8_t>(newDdrD) : avr_->data[0x2A];
  if ((ddrb & 0x3C) != 0x3C) return;
  // An undriven data line reads low, but for D0's pull-up.
  const std::uint8_t driven = static_cast<std::uint8_t>((ddrd >> 2) | ((ddrb & 0x03) << 6));
  const std::uint8_t levels = static_cast<std::uint8_t>((pd >> 2) | ((pb & 0x03) << 6));
  const std::uint8_t data = static_cast<std::uint8_t>((levels & driven) | (~driven & 0x01));
  // Lines the board does not drive read as the wires have them: D0 high, the rest low.
  for (int bit = 0; bit < 8; ++bit) {
    if (driven & (1 << bit)) continue;
    avr_raise_irq(bit < 6 ? dataPinsD_[bit + 2] : dataPinsB_[bit - 6], bit == 0 ? 1 : 0);
  }
  const std::uint8_t control = ((pb >> 2) & 0x0F) ^ PORT_CONTROL_INVERTED;
  if (control != control_) {
    control_ = control;
    noteWrite();
    adapter_.write(PortRegister::Control, control);
  }
  if (data != data_) {
    data_ = data;
    noteWrite();
    adapter_.write(PortRegister::Data, data);
  }
  driveStatus();
}

void Board::noteWrite() {
  const std::uint64_t gap = avr_->cycle - lastWriteCycle_;
  if (lastWriteCycle_ != 0 && gap < GAP_CYCLES) ++gapCounts_[gap];
  lastWriteCycle_ = avr_->cycle;
}

// A0 Error (held high by its pull-up), A1 Select, A2 Paper End, A3 Acknowledge, A4 Busy.
void Board::driveStatus() {
  const std::uint8_t levels = adapter_.statusPinLevels();
  avr_raise_irq(statusPins_[0], 1);
  for (int i = 0; i < 4; ++i) avr_raise_irq(statusPins_[i + 1], (levels >> i) & 1);
}

void Board::reset() {
  avr_reset(avr_);
  input_.clear();
  output_.clear();
  xoff_ = false;
}

bool Board::command(const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "reset") {
    reset();
    std::cout << "ok" << std::endl;
  } else if (verb == "vanish") {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
    std::cout << "ok" << std::endl;
  } else if (verb == "mute" || verb == "unmute") {
    muted_ = verb == "mute";
    std::cout << "ok" << std::endl;
  } else if (verb == "garbage") {
    std::string hex;
    words >> hex;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      const auto byte = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
      if (master_ >= 0 && write(master_, &byte, 1) != 1) break;
    }
    std::cout << "ok" << std::endl;
  } else if (verb == "state") {
    char text[160];
    std::snprintf(text, sizeof text, "registers %u %u %u %u data %u control %u violations %d time %llu",
                  adapter_.adapterRegister(0), adapter_.adapterRegister(1), adapter_.adapterRegister(2),
                  adapter_.adapterRegister(3), data_, control_, adapter_.contractViolations(),
                  static_cast<unsigned long long>(avr_->cycle / CYCLES_PER_US));
    std::cout << text << std::endl;
  } else if (verb == "violations") {
    for (const std::string& v : adapter_.violations()) std::cout << v << "; ";
    std::cout << std::endl;
  } else if (verb == "chip") {
    SimChip& chip = adapter_.chip();
    std::string hex;
    char two[3];
    for (std::size_t i = 0; i < chip.size(); ++i) {
      std::snprintf(two, sizeof two, "%02x", chip.value(static_cast<std::uint16_t>(i)));
      hex += two;
    }
    std::cout << hex << std::endl;
  } else if (verb == "pulses") {
    unsigned address = 0;
    words >> std::hex >> address;
    const auto& cell = adapter_.chip().location(static_cast<std::uint16_t>(address));
    std::cout << "pulses " << cell.pulseLengthsNs.size();
    for (std::uint64_t ns : cell.pulseLengthsNs) std::cout << ' ' << ns;
    std::cout << std::endl;
  } else if (verb == "pulsestats") {
    SimChip& chip = adapter_.chip();
    std::size_t count = 0;
    std::uint64_t shortest = UINT64_MAX, longest = 0;
    for (std::size_t i = 0; i < chip.size(); ++i) {
      for (std::uint64_t ns : chip.location(static_cast<std::uint16_t>(i)).pulseLengthsNs) {
        ++count;
        shortest = std::min(shortest, ns);
        longest = std::max(longest, ns);
      }
    }
    std::cout << "pulses " << count << " shortest " << (count ? shortest : 0) << " longest " << longest << std::endl;
  } else if (verb == "accessstats") {
    std::uint64_t count = 0;
    for (std::uint64_t n : gapCounts_) count += n;
    std::uint64_t shortest = 0, median = 0, seen = 0;
    for (std::uint64_t gap = GAP_CYCLES; gap-- > 0;) {
      if (gapCounts_[gap] == 0) continue;
      shortest = gap;
      if (seen < (count + 1) / 2) median = gap;
      seen += gapCounts_[gap];
    }
    std::cout << "gaps " << count << " shortest " << shortest * 1000 / CYCLES_PER_US << " median "
              << median * 1000 / CYCLES_PER_US << std::endl;
  } else if (verb == "quit") {
    return false;
  } else {
    std::cout << "unknown command" << std::endl;
  }
  return true;
}

// Bytes from the host into the UART as fast as its receiver takes them; the
// board's bytes to the host once their delay is over.
void Board::exchange() {
  if (master_ >= 0) {
    std::uint8_t buffer[512];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) input_.insert(input_.end(), buffer, buffer + got);
  }
  while (!xoff_ && !input_.empty()) {
    const std::uint8_t byte = input_.front();
    input_.pop_front();
    avr_raise_irq(uartInput_, byte);
  }
  const std::uint64_t delay = options_.answerDelayUs * CYCLES_PER_US;
  std::vector<std::uint8_t> due;
  while (!output_.empty() && output_.front().cycle + delay <= avr_->cycle) {
    due.push_back(output_.front().byte);
    output_.pop_front();
  }
  if (!due.empty() && master_ >= 0 && !muted_) {
    std::size_t done = 0;
    while (done < due.size()) {
      const ssize_t put = write(master_, due.data() + done, due.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno != EAGAIN) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  }
}

void Board::run() {
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t startCycle = avr_->cycle;
  for (;;) {
    const avr_cycle_count_t until = avr_->cycle + SLICE_CYCLES;
    while (avr_->cycle < until) {
      const int state = avr_run(avr_);
      if (state == cpu_Done || state == cpu_Crashed) {
        std::cerr << "prog48-bridge-board: the firmware stopped (state " << state << ")\n";
        return;
      }
    }
    exchange();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) return;
      commandLine_.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = commandLine_.find('\n')) != std::string::npos;) {
        const std::string line = commandLine_.substr(0, end);
        commandLine_.erase(0, end + 1);
        if (!command(line)) return;
      }
    }
    if (!options_.freeRunning) {
      const auto boardTime = std::chrono::microseconds((avr_->cycle - startCycle) / CYCLES_PER_US);
      const auto ahead = boardTime - (std::chrono::steady_clock::now() - started);
      if (ahead > std::chrono::milliseconds(1)) std::this_thread::sleep_for(ahead);
    }
  }
}

int usage() {
  std::cerr << "usage: prog48-bridge-board --elf FILE [--answer-delay-us N] [--free-running] [--chip NAME]"
               " [--preset FILE] [--weak ADDR=PULSES] [--dead ADDR] [--mute]\n";
  return 2;
}

}  // namespace
}  // namespace prog48

int main(int argc, char** argv) {
  using namespace prog48;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--elf" && hasValue) {
      options.elf = argv[++i];
    } else if (arg == "--answer-delay-us" && hasValue) {
      options.answerDelayUs = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--chip" && hasValue) {
      options.chip = chipNamed(argv[++i]);
      if (options.chip == nullptr) return usage();
    } else if (arg == "--mute") {
      options.muted = true;
    } else if (arg == "--free-running") {
      options.freeRunning = true;
    } else if (arg == "--preset" && hasValue) {
      options.preset = argv[++i];
    } else if (arg == "--weak" && hasValue) {
      const std::string value = argv[++i];
      const auto equals = value.find('=');
      if (equals == std::string::npos) return usage();
      options.pulsesNeeded.emplace_back(std::stoul(value.substr(0, equals), nullptr, 0),
                                        std::stoi(value.substr(equals + 1)));
    } else if (arg == "--dead" && hasValue) {
      options.pulsesNeeded.emplace_back(std::stoul(argv[++i], nullptr, 0), SimChip::NEVER);
    } else {
      return usage();
    }
  }
  if (options.elf.empty()) return usage();
  Board board(options);
  if (!board.start()) return 1;
  board.run();
  return 0;
}
