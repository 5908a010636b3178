// The survey: one block a port, then what prog48 drives without --port;
// where the kernel lists none, whether it would be reached directly.
#include "parport/port_survey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "parport/direct_port.h"
#include "parport/parport_list.h"
#include "system/exit_status.h"
#include "system/file_lock.h"
#include "system/hex_text.h"
#include "system/privileges.h"
#include "system/shown_text.h"

namespace prog48 {

namespace {

std::string choiceText(const PortChoice& choice) {
  return choice.device.empty() ? "the port at " + hexText(choice.base) : shownText(choice.device);
}

// How the choice came about, for the closing line.
std::string whoNames(const PortChoice& choice) {
  if (choice.from.empty()) return "without --port";
  const std::string given = shownText(choice.given);
  return choice.from == "--port" ? "named by --port " + given : "named by PROG48_PORT=" + given;
}

// One port's block; usable set for the chosen port when this user may open
// it and no other driver or program keeps it: a command would reach it now.
std::string describe(const PortPlaces& places, const ParportEntry& p, bool chosen, const PortChoice& choice,
                     bool& usable) {
  const std::string device = places.deviceDir + "/" + p.name;
  std::string text = device + " (" + p.name + ") at " + (p.base < 0 ? "an unknown base" : hexText(p.base)) + "\n";
  text += "  modes: " + (p.modes.empty() ? std::string("not reported") : p.modes) + "\n";
  bool otherDriver = false;
  bool inUse = false;
  if (p.drivers.empty()) {
    text += "  drivers: none registered\n";
  } else {
    std::string names;
    for (const auto& d : p.drivers) {
      names += (names.empty() ? "" : ", ") + d;
      if (d.compare(0, 5, "ppdev") != 0) otherDriver = true;
    }
    text += "  drivers: " + names + "; holding it now: " + (p.active.empty() ? std::string("none") : p.active) + "\n";
    if (otherDriver) {
      text += "  prog48 cannot claim it while another driver is registered: unload it (sudo rmmod lp)\n";
    } else if (p.active.compare(0, 5, "ppdev") == 0) {
      inUse = true;
      text += "  another program is using the port now\n";
    }
  }
  struct stat st {};
  bool mayOpen = false;
  if (::stat(device.c_str(), &st) != 0) {
    text += "  no device node: load ppdev (sudo modprobe ppdev)\n";
  } else if (::access(device.c_str(), R_OK | W_OK) != 0) {
    const std::string group = groupOf(device);
    text += "  this user may not open it: join the group " + group + " (sudo adduser $USER " + group +
            "), then log in again\n";
  } else {
    mayOpen = true;
    text += "  this user may open it\n";
  }
  if (chosen && mayOpen && !otherDriver && !inUse) usable = true;
  if (chosen) text += "  prog48 uses this port " + whoNames(choice) + "\n";
  return text;
}

// Where the kernel lists no port: the firmware's and the PCI bus's parallel ports.
std::string hiddenPorts(const PortPlaces& places) {
  std::string text;
  for (const auto& d : namesIn(places.pnpDir)) {
    const std::string ids = contentOf(places.pnpDir + "/" + d + "/id");
    for (const char* id : {"PNP0400", "PNP0401"}) {
      if (ids.find(id) != std::string::npos) {
        text += "the firmware lists a parallel port (" + std::string(id) + ", " + d +
                "): load its driver with sudo modprobe parport_pc ppdev\n";
      }
    }
  }
  for (const auto& d : namesIn(places.pciDir)) {
    const std::string cls = contentOf(places.pciDir + "/" + d + "/class");
    if (cls.compare(0, 6, "0x0701") == 0) {
      text +=
          "a PCI parallel card (" + d + ", class " + cls.substr(0, 8) +
          "): load its driver with sudo modprobe parport_pc ppdev (parport_serial for a card with serial ports too)\n";
    }
  }
  if (text.empty()) text = "neither the firmware nor the PCI bus shows a parallel port\n";
  return text;
}

// Direct access as a command would try it: ioperm granted and given back at
// once, and the base's lock looked at without taking it.
std::string directReach(const PortPlaces& places, const PortChoice& choice, bool& usable) {
  // The survey runs with the user's rights; the kernel is asked with the
  // install's, as a command's opening asks it, and they are given up again at once.
  if (places.privileged) resumeSetUserId();
  const int error = DirectPort::probe(choice.base);
  if (places.privileged && !suspendSetUserId()) return "cannot give up the set-user-ID privileges again\n";
  if (error != 0) {
    return directRefusal(choice.base, error) + "; load parport_pc and ppdev instead\n";
  }
  std::string text = "prog48 would reach " + choiceText(choice) + " directly (" + whoNames(choice) +
                     "): the kernel grants ioperm, given back at once, no register touched; no driver holds it\n";
  const std::string lock = directLockPath(places, choice.base);
  const int fd = lock.empty() ? -1 : ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const pid_t holder = fd < 0 ? 0 : file_lock::holder(fd);
  if (fd >= 0) ::close(fd);
  if (holder > 0) {
    text += "  but not now: " + lockHolderWords(lock, choice.base, holder) + "\n";
  } else {
    usable = true;
  }
  return text;
}

}  // namespace

PortListing surveyListedPorts(const PortPlaces& places, const PortChoice& choice) {
  PortListing listing;
  bool usable = false;
  const auto ports = listParports(places.baseAddrDir, namesIn(places.sysClassDir));
  bool chosenFound = false;
  if (!ports.empty()) listing.text += "parallel ports the kernel lists:\n";
  for (const auto& p : ports) {
    const std::string device = places.deviceDir + "/" + p.name;
    const bool chosen = choice.device.empty() ? p.base == choice.base : choice.device == device;
    chosenFound = chosenFound || chosen;
    listing.text += describe(places, p, chosen, choice, usable);
  }
  for (const auto& name : namesIn(places.usbDir)) {
    if (isUsbLpName(name)) listing.text += usbPrinterWords(places.usbDir + "/" + name) + "\n";
  }
  if (ports.empty()) {
    listing.text += "the kernel lists no parallel port (" + places.baseAddrDir + " shows none)\n";
    listing.text += hiddenPorts(places);
  }
  // Nothing listed is the one prog48 would drive: say what it would do instead.
  if (!chosenFound && !choice.device.empty()) {
    listing.text +=
        "prog48 uses " + choiceText(choice) + " (" + whoNames(choice) + "), which the kernel does not list\n";
  } else if (!chosenFound && !ports.empty()) {
    listing.text += "no listed port is at " + hexText(choice.base) + ": name one with --port or PROG48_PORT\n";
  }
  listing.status = usable ? EXIT_DONE : EXIT_NO_PORT;
  return listing;
}

PortListing surveyDirectReach(const PortPlaces& places, const PortChoice& choice) {
  PortListing listing;
  listing.status = EXIT_NO_PORT;
  // Direct access is tried only for a base, where the kernel lists no port at all.
  if (!choice.device.empty() || !listParports(places.baseAddrDir, namesIn(places.sysClassDir)).empty()) return listing;
  const std::string holders = holdersOfPorts(contentOf(places.ioportsFile), choice.base);
  bool usable = false;
  if (!holders.empty()) {
    listing.text = hexText(choice.base) + " is held by " + holders + ": prog48 will not drive it directly\n";
  } else if (const std::string refusal = privilegedBaseRefusal(places, choice.base); !refusal.empty()) {
    listing.text = refusal + "\n";
  } else {
    listing.text = directReach(places, choice, usable);
  }
  if (usable) listing.status = EXIT_DONE;
  return listing;
}

}  // namespace prog48
