// SerialBackend: prog48's row for the bridge board, an Arduino Uno or Nano
// whose firmware stands in for the parallel port, on a serial device:
// --port serial:DEVICE (or PROG48_PORT). It takes that form alone, and the
// parallel-port rows decline it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_clock.h"
#include "bridge/bridge_frames.h"
#include "bridge/bridge_link.h"
#include "bridge/usb_boards.h"
#include "port/port_backend.h"

namespace prog48::bridge {

inline constexpr const char* SERIAL_PREFIX = "serial:";
inline constexpr const char* INSTALLED_FIRMWARE = "/usr/share/prog48/prog48-bridge.hex";

// The device of a serial: form; empty for any other text.
std::string serialDevice(const std::string& port);
// The avrdude line that flashes the installed firmware onto the board at device.
std::string flashLine(const std::string& device);

// How long the board has to greet after the opening, and when it is asked
// for its greeting (a board that resets on the opening greets by itself).
struct GreetingTimes {
  std::uint64_t limitNs = 3'000'000'000;
  std::uint64_t askAfterNs = 250'000'000;
};

// The port on a line that is open: the greeting awaited and judged. close
// gives the line back; device is how messages name it.
PortOpening openBridge(std::unique_ptr<BridgeLink> link, std::function<void()> close, const std::string& device,
                       BridgeClock& clock, const GreetingTimes& times = {}, Greeting* greeted = nullptr);

class SerialBackend : public PortBackend {
 public:
  explicit SerialBackend(SerialPlaces places = {}, GreetingTimes times = {})
      : places_(std::move(places)), times_(times) {}
  std::string reaches() const override {
    return "or on an Arduino Uno or Nano standing in for it (--port serial:DEVICE)";
  }
  std::vector<PortForm> portForms() const override;
  bool takesPort(const std::string& text) const override { return !serialDevice(text).empty(); }
  Clock& clock() override { return clock_; }
  bool timesPulsesHere() const override { return false; }  // the board times them
  PortOpening open(const PortRequest& request) override;
  PortListing survey(const PortRequest& request) override;

 private:
  PortOpening openGreeted(const PortRequest& request, Greeting* greeted);

  SerialPlaces places_;
  GreetingTimes times_;
  BridgeClock clock_;
};

}  // namespace prog48::bridge
