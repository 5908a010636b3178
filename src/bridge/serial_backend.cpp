// The bridge's row: the serial: form, the opening with its greeting, and
// the listing of the USB boards.
#include "bridge/serial_backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/bridge_port.h"
#include "bridge/serial_line.h"
#include "system/exit_status.h"
#include "system/privileges.h"
#include "system/shown_text.h"

namespace prog48::bridge {

namespace {

constexpr PortForm SERIAL_FORM{"serial:DEVICE", "a serial device",
                               "the bridge board's serial device (serial:/dev/ttyACM0)"};

PortOpening refused(std::string message, int status = EXIT_NO_PORT) {
  return failedWith<PortOpening>(status, std::move(message));
}

std::string seconds(std::uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ns) / 1e9);
  return text;
}

}  // namespace

std::string serialDevice(const std::string& port) {
  if (!port.starts_with(SERIAL_PREFIX)) return "";
  return port.substr(std::strlen(SERIAL_PREFIX));
}

std::string flashLine(const std::string& device) {
  return "avrdude -p m328p -c arduino -P " + device + " -b 115200 -U flash:w:" + INSTALLED_FIRMWARE + ":i";
}

PortOpening openBridge(std::unique_ptr<BridgeLink> link, std::function<void()> close, const std::string& device,
                       BridgeClock& clock, const GreetingTimes& times, Greeting* greeted) {
  const std::string shown = shownText(device);
  const GreetingWait wait = awaitGreeting(*link, times.limitNs, times.askAfterNs);
  const auto failing = [&](std::string message) {
    close();
    return refused(std::move(message));
  };
  const std::string flash = "flash the bridge's firmware onto the board (with the adapter unpowered):\n  " +
                            flashLine(shown) + "\n(-b 57600 for a Nano with the old bootloader)\n";
  if (wait.failed) {
    return failing(shown + ": " + (wait.error == 0 ? std::string("the line hung up") : std::strerror(wait.error)) +
                   " while waiting for the bridge's greeting\n");
  }
  if (!wait.greeted) {
    if (wait.bytes == 0)
      return failing(shown + " answered nothing in " + seconds(times.limitNs) + ": is the bridge firmware flashed?\n" +
                     flash);
    return failing(shown + " sent " + std::to_string(wait.bytes) + " bytes in " + seconds(times.limitNs) +
                   " but no greeting of the bridge: another firmware, or not a bridge board\n" + flash);
  }
  const Greeting& g = wait.greeting;
  if (!g.name.starts_with(FIRMWARE_NAME)) {
    return failing(shown + " greets as " + shownText(g.name) + ", not as " + FIRMWARE_NAME + "\n" + flash);
  }
  if (g.version != PROTOCOL_VERSION) {
    return failing(shown + " runs " + shownText(g.name) + ", protocol version " + std::to_string(g.version) +
                   "; this prog48 speaks version " + std::to_string(PROTOCOL_VERSION) + ": " + flash);
  }
  if (greeted) *greeted = g;
  PortOpening opened;
  opened.port = std::make_unique<BridgePort>(std::move(link), std::move(close), device, g, clock);
  return opened;
}

std::vector<PortForm> SerialBackend::portForms() const { return {SERIAL_FORM}; }

PortOpening SerialBackend::open(const PortRequest& request) { return openGreeted(request, nullptr); }

PortOpening SerialBackend::openGreeted(const PortRequest& request, Greeting* greeted) {
  const std::string device = serialDevice(request.port);
  if (device.empty()) {
    PortOpening other = refused("not a serial: port\n");
    other.declined = true;
    return other;
  }
  // A privileged install opens the device with its user's rights only.
  const bool privileged = runsPrivileged();
  if (privileged && !suspendSetUserId()) {
    return refused("cannot give up the set-user-ID privileges to open " + shownText(device) + "\n");
  }
  const SerialOpening line = openSerialLine(device);
  if (privileged) resumeSetUserId();
  if (line.failed()) return refused(line.message, line.status);
  const int fd = line.fd;
  PortOpening opened = openBridge(
      std::make_unique<FdLink>(fd), [fd] { ::close(fd); }, device, clock_, times_, greeted);
  if (opened.port) {
    if (const Failure dropped = dropSetUserId(); dropped.failed()) {
      opened.port->release();
      return refused(dropped.message, dropped.status);
    }
  }
  return opened;
}

PortListing SerialBackend::survey(const PortRequest& request) {
  PortListing listing;
  const std::string device = serialDevice(request.port);
  if (!device.empty()) {
    Greeting greeting;
    PortOpening opened = openGreeted(request, &greeting);
    if (!opened.port) {
      listing.status = opened.status;
      listing.text = opened.message;
      return listing;
    }
    opened.port->release();
    listing.text = "serial:" + shownText(device) + ": the bridge answered: " + shownText(greeting.name) +
                   ", protocol version " + std::to_string(greeting.version) + ", a buffer of " +
                   std::to_string(greeting.bufferBytes) + " bytes; a command would reach it\n";
    return listing;
  }
  listing.status = EXIT_NO_PORT;
  const std::vector<UsbBoard> boards = listUsbBoards(places_);
  if (boards.empty()) {
    listing.text = "no USB board that may carry the bridge (an Arduino Uno or Nano)\n";
    return listing;
  }
  for (const UsbBoard& b : boards) {
    listing.text += shownText(b.device) + ": " + b.what + " (" + b.ids + ")" +
                    (b.serialChip ? ", a USB serial chip: may carry the bridge" : "") +
                    "; --port serial:" + shownText(b.device) + "\n";
  }
  return listing;
}

}  // namespace prog48::bridge
