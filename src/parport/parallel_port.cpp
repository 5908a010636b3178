// The port choice and the opening: a parport entry at the base -> its ppdev
// device; no parport entries at all -> declined, for direct access; each
// failure explained with its remedy.
#include "parport/parallel_port.h"

#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "parport/direct_port.h"
#include "parport/parport_list.h"
#include "parport/ppdev_port.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/privileges.h"
#include "system/shown_text.h"

namespace prog48 {

namespace {

PortOpening failure(std::string message, int status = EXIT_NO_PORT) {
  return failedWith<PortOpening>(status, std::move(message));
}

// A node that failed to open as missing: is ppdev the driver to load? Only
// where the node is absent, or is a character device of ppdev's own major.
bool ppdevWouldServe(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISCHR(st.st_mode) || ::major(st.st_rdev) == PP_MAJOR;
}

// "parportN", in whatever folder holds the devices: the names ppdev gives
// its devices, the only ones a module load would make.
bool isPpdevName(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  const std::string stem = "parport";
  return name.size() > stem.size() && name.starts_with(stem) &&
         name.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}

bool isOtherCharacterDevice(const std::string& device) {
  struct stat st {};
  return ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) != PP_MAJOR;
}

// A serial line's device (a serial port, a USB serial board, a
// pseudo-terminal): the bridge board's form. Told by its numbers and sysfs,
// never opened, since opening one resets an Arduino; a console is none.
bool isSerialDevice(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned number = ::major(st.st_rdev);
  if (number >= UNIX98_PTY_SLAVE_MAJOR && number < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) return true;
  const std::string sys = "/sys/dev/char/" + std::to_string(number) + ":" + std::to_string(::minor(st.st_rdev));
  char link[4096];
  const ssize_t n = ::readlink((sys + "/subsystem").c_str(), link, sizeof link - 1);
  if (n <= 0 || !std::string(link, static_cast<std::size_t>(n)).ends_with("/tty")) return false;
  struct stat hardware {};
  return ::stat((sys + "/device").c_str(), &hardware) == 0;
}

std::string notParport(const std::string& shown) {
  return shown + " is not a parallel-port device; name a ppdev device (/dev/parportN) or a port's base address\n";
}

// port: how the advice names the port ("the port at 0x378", or the device);
// holders: who keeps the claim from it, as the kernel names them (empty: not told).
std::string ppdevMessage(const PpdevPort::Opening& o, const std::string& device, const std::string& port,
                         const std::string& holders) {
  const std::string reason = std::strerror(o.error);
  const std::string shown = shownText(device);
  switch (o.refusal) {
    case PpdevPort::Refusal::Missing:
      if (isOtherCharacterDevice(device)) return notParport(shown);
      return "cannot open " + shown + ": " + reason + "\n" +
             (isPpdevName(device) && ppdevWouldServe(device)
                  ? "load the ppdev module (modprobe ppdev) so " + shownText(port) + " gets its device\n"
                  : "");
    case PpdevPort::Refusal::Permission: {
      const std::string group = groupOf(device);
      return "cannot open " + shown + ": " + reason + "\n" + "join the group that owns " + shown +
             (group.empty() ? ", usually lp" : " (" + group + ")") + ", then log in again\n";
    }
    case PpdevPort::Refusal::Busy:
      return "cannot claim " + shown + " for itself (" + o.step + ": " + reason + ")\n" +
             (holders.empty()
                  ? "another driver, usually lp, holds the port; unload it (rmmod lp) or stop what uses the port"
                  : holders) +
             "\n";
    case PpdevPort::Refusal::NotParport:
      return notParport(shown);
    case PpdevPort::Refusal::Interrupted:
      return "interrupted while waiting for " + shown + "\n";
    case PpdevPort::Refusal::Other:
    case PpdevPort::Refusal::None:
      break;
  }
  return shown + ": " + o.step + " failed: " + reason + "\n";
}

PortOpening openDirect(const PortPlaces& places, std::uint16_t base) {
  const std::string holders = holdersOfPorts(contentOf(places.ioportsFile), base);
  const std::string none = "no parallel-port driver lists a port under " + places.baseAddrDir + "\n";
  if (!holders.empty()) {
    // A driver has the range without a parport entry; driving it behind its back is never safe.
    return failure(none + hexText(base) + " is held by " + holders + " (see " + places.ioportsFile +
                   "); load parport_pc and ppdev instead\n");
  }
  if (const std::string refusal = privilegedBaseRefusal(places, base); !refusal.empty()) return failure(refusal + "\n");
  // The kernel's word first: a user it refuses leaves no lock file behind.
  auto direct = DirectPort::open(base);
  if (!direct.port) {
    return failure(none + directRefusal(base, direct.error) + "; load parport_pc and ppdev instead\n");
  }
  const BaseLock lock = lockBase(places, base);
  if (lock.failed()) return failure(lock.message, lock.status);
  direct.port->keepLock(lock.fd);
  PortOpening o;
  o.port = std::move(direct.port);
  return o;
}

// Who keeps the claim from a device, as the kernel names them: the program
// using it (a ppdev device holds it), or the drivers registered on it. Empty
// when the kernel does not say.
std::string holdersOfDevice(const PortPlaces& places, const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  for (const auto& p : listParports(places.baseAddrDir)) {
    if (p.name != name) continue;
    if (p.active.compare(0, 5, "ppdev") == 0) return "another program is using the port (" + p.active + " holds it)";
    std::string drivers;
    for (const auto& d : p.drivers) {
      if (d.compare(0, 5, "ppdev") == 0) continue;
      drivers += (drivers.empty() ? "" : ", ") + d;
    }
    if (!drivers.empty()) {
      return "the kernel has " + drivers + " registered on the port" +
             (p.active.empty() ? "" : " (" + p.active + " holds it)") + "; unload it (rmmod " +
             drivers.substr(0, drivers.find(',')) + ") or stop what uses the port";
    }
  }
  return "";
}

PortOpening openDevice(const PortPlaces& places, const std::string& device, const std::string& port) {
  // A privileged install opens a device with its user's rights only, as if it had none.
  if (places.privileged && !suspendSetUserId()) {
    return failure("cannot give up the set-user-ID privileges to open " + shownText(device) + "\n");
  }
  auto o = PpdevPort::open(device);
  if (places.privileged) resumeSetUserId();
  if (o.port) {
    PortOpening opened;
    opened.port = std::move(o.port);
    return opened;
  }
  const int status = o.refusal == PpdevPort::Refusal::Interrupted ? EXIT_INTERRUPTED : EXIT_NO_PORT;
  const std::string holders = o.refusal == PpdevPort::Refusal::Busy ? holdersOfDevice(places, device) : "";
  return failure(ppdevMessage(o, device, port, holders), status);
}

// A port this process holds from here: root is given up for good if the
// program runs set-user-ID, so files are created as the operator.
PortOpening kept(PortOpening opened) {
  if (!opened.port) return opened;
  if (const Failure dropped = dropSetUserId(); dropped.failed()) {
    opened.port->release();
    return failure(dropped.message, dropped.status);
  }
  return opened;
}

}  // namespace

std::optional<PortChoice> parsePortChoice(const std::string& text) {
  PortChoice choice;
  if (text.starts_with("/")) {
    choice.device = text;
    return choice;
  }
  const auto base = numberValue(text);
  if (!base) return std::nullopt;
  if (*base == 0 || *base > 0xFFFD) return std::nullopt;
  choice.base = static_cast<std::uint16_t>(*base);
  choice.named = true;
  return choice;
}

PortChoice choiceOf(const PortRequest& request) {
  if (request.port.empty()) return {};
  PortChoice choice = parsePortChoice(request.port).value_or(PortChoice{});
  choice.from = request.portFrom;
  choice.given = request.port;
  return choice;
}

PortOpening openPpdevPort(const PortPlaces& places, const PortChoice& choice) {
  if (!choice.device.empty()) {
    if (isUsbPrinter(places, choice.device)) return failure(usbPrinterWords(shownText(choice.device)) + "\n");
    if (isSerialDevice(choice.device)) {
      return failure(shownText(choice.device) + " is a serial device: --port serial:" + shownText(choice.device) +
                     " for the bridge board on it\n");
    }
    return kept(openDevice(places, choice.device, choice.device));
  }
  const std::uint16_t base = choice.base;
  const auto ports = listParports(places.baseAddrDir);
  for (const auto& p : ports) {
    if (p.base == base)
      return kept(openDevice(places, places.deviceDir + "/" + p.name, "the port at " + hexText(base)));
  }
  if (ports.empty()) {
    PortOpening none = failure("no parallel port found under " + places.baseAddrDir + "\n");
    none.declined = true;
    return none;
  }
  if (choice.named) {
    return failure("no parallel port at " + hexText(base) + "; found " + describeParports(ports) + "\n" +
                   "name one of them with --port\n");
  }
  // Each port with the option that selects it; none is driven unasked, since a printer may be on it.
  std::string text = "no parallel port at " + hexText(base) + ";";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string device = places.deviceDir + "/" + ports[i].name;
    text += (i == 0 ? std::string(" found ") : std::string("\nfound ")) + device + " at " +
            (ports[i].base < 0 ? std::string("an unknown base") : hexText(ports[i].base)) + ": use --port " + device;
  }
  return failure(text + "\n");
}

PortOpening openDirectPort(const PortPlaces& places, const PortChoice& choice) {
  if (!choice.device.empty()) {
    PortOpening device = failure(shownText(choice.device) + " is a device, not a base address\n");
    device.declined = true;
    return device;
  }
  return kept(openDirect(places, choice.base));
}

}  // namespace prog48
