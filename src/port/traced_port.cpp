// TracedPort: pin levels after every access, written as VCD value changes.
#include "port/traced_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "port/connector_pins.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

constexpr int UNKNOWN = -1;
constexpr std::uint64_t NO_SAMPLE = ~std::uint64_t{0};
// Written out once this much has gathered, at a status read: reads never fall
// inside a programming pulse, so the write cannot stretch one.
constexpr std::size_t FLUSH_AT_READ_BYTES = 1 << 20;
constexpr std::size_t FLUSH_ALWAYS_BYTES = 16 << 20;

char pinCode(std::size_t i) { return static_cast<char>('!' + i); }

void appendStamp(std::string& buffer, std::uint64_t t) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "#%llu\n", static_cast<unsigned long long>(t));
  buffer.append(text, static_cast<std::size_t>(n));
}

}  // namespace

std::unique_ptr<TracedPort> TracedPort::create(std::unique_ptr<ClaimedPort> inner, Clock& clock,
                                               const std::string& file) {
  const int fd = whole_file::openForWriting(file);
  if (fd < 0) {
    const int error = errno;
    inner.reset();  // given back here; its release must not change the errno told
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<TracedPort>(new TracedPort(std::move(inner), clock, fd));
}

TracedPort::TracedPort(std::unique_ptr<ClaimedPort> inner, Clock& clock, int fd)
    : inner_(std::move(inner)), clock_(clock), fd_(fd), startNs_(clock.nowNs()) {
  for (int& level : levels_) level = UNKNOWN;
  buffer_ = std::string("$comment prog48 port accesses as connector pin levels") +
            (clock.simulated() ? ", in simulated time" : "") +
            " $end\n$timescale 1ns $end\n$scope module connector $end\n";
  for (std::size_t i = 0; i < CONNECTOR_PIN_COUNT; ++i) {
    buffer_ += std::string("$var wire 1 ") + pinCode(i) + " " + vcdName(CONNECTOR_PINS[i]) + " $end\n";
  }
  buffer_ += "$upscope $end\n$enddefinitions $end\n";
  // A failing port ends the run through its own handler; the trace is finished first.
  inner_->onFailure([this](const std::string& what) {
    flush();
    fail(what);
  });
}

TracedPort::~TracedPort() { release(); }

void TracedPort::write(PortRegister reg, std::uint8_t value) {
  inner_->write(reg, value);
  if (reg == PortRegister::Data) data_ = value;
  if (reg == PortRegister::Control) control_ = value;
  sample();
  if (buffer_.size() >= FLUSH_ALWAYS_BYTES) flush();
}

std::uint8_t TracedPort::read(PortRegister reg) {
  const std::uint8_t value = inner_->read(reg);
  if (reg == PortRegister::Status) {
    status_ = value;
    statusSeen_ = true;
  }
  sample();
  if (buffer_.size() >= FLUSH_AT_READ_BYTES) flush();
  return value;
}

void TracedPort::sample() {
  int levels[CONNECTOR_PIN_COUNT];
  for (std::size_t i = 0; i < CONNECTOR_PIN_COUNT; ++i) {
    const ConnectorPin& p = CONNECTOR_PINS[i];
    const std::uint8_t value = p.reg == PortRegister::Data      ? data_
                               : p.reg == PortRegister::Control ? control_
                                                                : status_;
    levels[i] = p.reg == PortRegister::Status && !statusSeen_ ? UNKNOWN : pinLevel(p, value);
  }
  const std::uint64_t now = clock_.nowNs();
  if (lastNs_ == NO_SAMPLE) startNs_ = now;  // the trace's time starts at its first access
  const std::uint64_t t = now - startNs_;
  bool stamped = false;
  for (std::size_t i = 0; i < CONNECTOR_PIN_COUNT; ++i) {
    if (levels[i] == levels_[i]) continue;
    if (!stamped && t != lastNs_) stamp(t);
    stamped = true;
    lastNs_ = t;
    buffer_ += levels[i] == UNKNOWN ? 'x' : static_cast<char>('0' + levels[i]);
    buffer_ += pinCode(i);
    buffer_ += '\n';
    levels_[i] = levels[i];
  }
}

void TracedPort::stamp(std::uint64_t t) { appendStamp(buffer_, t); }

void TracedPort::flush() {
  if (fd_ >= 0 && error_ == 0) error_ = whole_file::writeInterruptibly(fd_, buffer_);
  buffer_.clear();
}

void TracedPort::release() {
  if (fd_ >= 0) {
    // The end of the trace, unless it is the time last stamped (a simulated
    // clock stands still between accesses).
    const std::uint64_t end = clock_.nowNs() - startNs_;
    if (end != lastNs_) stamp(end);
    flush();
    // Linux releases the descriptor even when close fails; never retry it.
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  inner_->release();
}

}  // namespace prog48
