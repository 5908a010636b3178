// openParallelPort: parport entry at 0x378 -> its ppdev device; no parport
// entries at all -> direct access; each failure explained with its remedy.
#include "port/parallel_port.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "port/direct_port.h"
#include "system/file_lock.h"
#include "system/exit_status.h"
#include "port/parport_list.h"
#include "port/port_survey.h"
#include "port/ppdev_port.h"
#include "system/privileges.h"
#include "system/hex_text.h"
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

bool isOtherCharacterDevice(const std::string& device) {
  struct stat st {};
  return ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) != PP_MAJOR;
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
  switch (o.failure) {
    case PpdevPort::Failure::Missing:
      if (isOtherCharacterDevice(device)) return notParport(shown);
      return "cannot open " + shown + ": " + reason + "\n" +
             (ppdevWouldServe(device) ? "load the ppdev module (modprobe ppdev) so " + shownText(port) + " gets its device\n"
                                      : "");
    case PpdevPort::Failure::Permission: {
      const std::string group = groupOf(device);
      return "cannot open " + shown + ": " + reason + "\n" + "join the group that owns " + shown +
             (group.empty() ? ", usually lp" : " (" + group + ")") + ", then log in again\n";
    }
    case PpdevPort::Failure::Busy:
      return "cannot claim " + shown + " for itself (" + o.step + ": " + reason + ")\n" +
             (holders.empty() ? "another driver, usually lp, holds the port; unload it (rmmod lp) or stop what uses the port"
                              : holders) +
             "\n";
    case PpdevPort::Failure::NotParport:
      return notParport(shown);
    case PpdevPort::Failure::Interrupted:
      return "interrupted while waiting for " + shown + "\n";
    case PpdevPort::Failure::Other:
    case PpdevPort::Failure::None:
      break;
  }
  return shown + ": " + o.step + " failed: " + reason + "\n";
}

// The lock that keeps a second run off a base reached directly: flock on a file
// named after the base, never truncated or removed. -1 with the message set.
int lockBase(const PortPlaces& places, std::uint16_t base, std::string& message) {
  const std::string path = directLockPath(places, base);
  if (path.empty()) {
    message = "no lock folder (/run/lock or /var/lock) to keep a second run off the port at " + hexText(base) +
              "; make one, or load parport_pc and ppdev\n";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "cannot use the lock file " + path + ": " +
              (fd < 0 ? std::strerror(errno) : std::string("not a regular file")) + "\n";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int locked = file_lock::take(fd, file_lock::Kind::Exclusive, false);
  if (locked != 0) {
    const pid_t pid = file_lock::holder(fd);
    ::close(fd);
    message = locked == EWOULDBLOCK ? lockHolderWords(path, base, pid) + "\n"
                                    : "cannot lock " + path + ": " + std::strerror(locked) + "\n";
    return -1;
  }
  return fd;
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
  std::string why;
  const int lock = lockBase(places, base, why);
  if (lock < 0) return failure(why);
  direct.port->keepLock(lock);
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
      return "the kernel has " + drivers + " registered on the port" + (p.active.empty() ? "" : " (" + p.active + " holds it)") +
             "; unload it (rmmod " + drivers.substr(0, drivers.find(',')) + ") or stop what uses the port";
    }
  }
  return "";
}

PortOpening openDevice(const PortPlaces& places, const std::string& device, const std::string& port) {
  // A privileged install opens a device with its user's rights only, as if it had none.
  if (places.privileged && !suspendSetUserId()) {
    return failure("cannot give up the set-user-ID privileges to open " + device + "\n");
  }
  auto o = PpdevPort::open(device);
  if (places.privileged) resumeSetUserId();
  if (o.port) {
    PortOpening opened;
    opened.port = std::move(o.port);
    return opened;
  }
  const int status = o.failure == PpdevPort::Failure::Interrupted ? EXIT_INTERRUPTED : EXIT_NO_PORT;
  const std::string holders = o.failure == PpdevPort::Failure::Busy ? holdersOfDevice(places, device) : "";
  return failure(ppdevMessage(o, device, port, holders), status);
}

PortOpening openAtBase(const PortPlaces& places, std::uint16_t base, bool named) {
  const auto ports = listParports(places.baseAddrDir);
  for (const auto& p : ports) {
    if (p.base == base) return openDevice(places, places.deviceDir + "/" + p.name, "the port at " + hexText(base));
  }
  if (!ports.empty()) {
    if (named) {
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
  if (places.allowDirect) return openDirect(places, base);
  return failure("no parallel port found under " + places.baseAddrDir + "\n");
}

// The name a process runs under (/proc/PID/comm); empty when it cannot be told.
std::string commandOf(const std::string& pid) {
  std::string name = contentOf("/proc/" + pid + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

std::string privilegedBaseRefusal(const PortPlaces& places, std::uint16_t base) {
  // The standard bases only, since any other I/O port could be anything (0x92's bit 0 resets many PCs).
  if (!places.privileged || base == 0x378 || base == 0x278 || base == 0x3BC) return "";
  return "installed with rights its user lacks, prog48 drives directly only the parallel ports at 0x378, 0x278 and "
         "0x3bc, not " + hexText(base);
}

std::string directLockPath(const PortPlaces& places, std::uint16_t base) {
  for (const auto& d : places.lockDirs) {
    struct stat st {};
    if (::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d + "/prog48-port-" + hexText(base) + ".lock";
  }
  return "";
}

std::string lockHolderWords(const std::string& path, std::uint16_t base, pid_t pid) {
  const std::string name = pid > 0 ? commandOf(std::to_string(pid)) : "";
  // A run of this same program has the same name; any other holder is named as what it is.
  if (!name.empty() && name == commandOf("self")) {
    return "another run of prog48 drives the port at " + hexText(base) + " directly (process " + std::to_string(pid) +
           ")";
  }
  const std::string who = pid <= 0    ? std::string("another process")
                          : name.empty() ? "process " + std::to_string(pid)
                                         : "process " + std::to_string(pid) + " (" + shownText(name) + ")";
  return who + ", not a run of prog48, holds " + path + ", the lock of the port at " + hexText(base);
}

std::string holdersOfPorts(const std::string& ioportsText, std::uint16_t base) {
  std::istringstream lines(ioportsText);
  std::string line;
  std::string holders;
  while (std::getline(lines, line)) {
    unsigned first = 0;
    unsigned last = 0;
    char name[128] = {};
    if (std::sscanf(line.c_str(), " %x-%x : %127[^\n]", &first, &last, name) != 3) continue;
    if (first == 0 && last == 0) continue;  // addresses hidden from this user
    if (last < base || first > base + 2u) continue;
    if (last - first >= 16) continue;  // a bus window holding devices, not a device
    if (!holders.empty()) holders += ", ";
    holders += name;
  }
  return holders;
}

PortOpening openParallelPort(const PortPlaces& places, const PortChoice& choice) {
  if (!choice.device.empty() && isUsbPrinter(places, choice.device)) {
    return failure(usbPrinterWords(shownText(choice.device)) + "\n");
  }
  PortOpening opened = choice.device.empty() ? openAtBase(places, choice.base, choice.named)
                                             : openDevice(places, choice.device, choice.device);
  if (!opened.port) return opened;
  std::string why;
  if (!dropSetUserId(why)) {
    opened.port->release();
    return failure("cannot give up the set-user-ID privileges: " + why + "\n");
  }
  return opened;
}

PortOpening ParallelPortSource::open(const PortOptions& options, Clock&) {
  return openParallelPort(places_, options.port);
}

int ParallelPortSource::listPorts(const PortOptions& options, std::string& listing) {
  const PortSurvey survey = surveyPorts(places_, options.port);
  listing = survey.text;
  return survey.usable ? EXIT_DONE : EXIT_NO_PORT;
}

}  // namespace prog48
