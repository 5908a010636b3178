// TracedPort: a claimed port that records every access, with its time, as a
// VCD file of the connector's pin levels (the signal names of the adapter
// document's waveforms), for comparing a run with a logic analyzer's capture.
// Control and data pins change at writes; status pins are what each read saw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/claimed_port.h"
#include "system/clock.h"

namespace prog48 {

class TracedPort : public ClaimedPort {
 public:
  // nullptr with errno set when the file cannot be created (EINTR: an interrupt
  // came while a FIFO waited for its reader).
  static std::unique_ptr<TracedPort> create(std::unique_ptr<ClaimedPort> inner, Clock& clock, const std::string& file);
  ~TracedPort() override;

  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override;
  // Reads are made at once, so each is traced with its value; the rest of the
  // batching seam is the inner port's.
  std::uint64_t accessesAsked() const override { return inner_->accessesAsked(); }
  std::uint64_t accessesMade() const override { return inner_->accessesMade(); }
  void settleThrough(std::uint64_t asked) override { inner_->settleThrough(asked); }
  void talkWithoutPause(bool without) override { inner_->talkWithoutPause(without); }
  // Writes the rest of the trace, closes it, then releases the port.
  void release() override;
  int releaseError() const override { return inner_->releaseError(); }
  int failureStatus() const override { return inner_->failureStatus(); }
  // 0, or the errno of the first failed write to the trace file (EINTR: an
  // interrupt ended a wait for a reader that did not read); the trace then
  // ends at the last access written whole.
  int traceError() const { return error_; }

 private:
  TracedPort(std::unique_ptr<ClaimedPort> inner, Clock& clock, int fd);
  void sample();
  void stamp(std::uint64_t t);
  void flush();

  std::unique_ptr<ClaimedPort> inner_;
  Clock& clock_;
  int fd_;
  int error_ = 0;
  std::uint64_t startNs_;
  std::uint64_t lastNs_ = ~std::uint64_t{0};
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::uint8_t status_ = 0;
  bool statusSeen_ = false;
  int levels_[10];  // one per connector pin (CONNECTOR_PINS)
  std::string buffer_;
};

}  // namespace prog48
