// openParallelPort: parport entry at 0x378 -> its ppdev device; no parport
// entries at all -> direct access; each failure explained with its remedy.
#include "platform/parallel_port.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/direct_port.h"
#include "platform/exit_status.h"
#include "platform/parport_list.h"
#include "platform/ppdev_port.h"

namespace prog48 {

namespace {

const std::string PROGRAM = "prog48: ";

// Leaves port null, which is how openParallelPort tells a failure from a claimed port. The status
// stays EXIT_NO_PORT unless the caller passes another, as it does for an interrupted wait.
PortOpening failure(std::string message, int status = EXIT_NO_PORT) {
  PortOpening o;
  o.status = status;
  o.message = std::move(message);
  return o;
}

// Falls back to the decimal group id when the system has no name for it. An empty result means
// stat failed, and ppdevMessage then leaves the parentheses out.
std::string groupOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
  return std::to_string(st.st_gid);
}

// Missing, Permission and Busy give two lines, the failed request and then its remedy; the other
// cases have no remedy and give one. The strerror text is copied into a string at once, since
// later library calls may reuse its buffer.
std::string ppdevMessage(const PpdevPort::Opening& o, const std::string& device) {
  const std::string reason = std::strerror(o.error);
  switch (o.failure) {
    case PpdevPort::Failure::Missing:
      return PROGRAM + "cannot open " + device + ": " + reason + "\n" + PROGRAM +
             "load the ppdev module (modprobe ppdev) so the port at 0x378 gets its device\n";
    case PpdevPort::Failure::Permission: {
      const std::string group = groupOf(device);
      return PROGRAM + "cannot open " + device + ": " + reason + "\n" + PROGRAM + "join the group that owns " +
             device + (group.empty() ? "" : " (" + group + ")") + ", usually lp, then log in again\n";
    }
    case PpdevPort::Failure::Busy:
      return PROGRAM + "cannot claim " + device + " for itself (" + o.step + ": " + reason + ")\n" + PROGRAM +
             "another driver, usually lp, holds the port; unload it (rmmod lp) or stop what uses the port\n";
    case PpdevPort::Failure::Interrupted:
      return PROGRAM + "interrupted while waiting for " + device + "\n";
    // Both leave the switch for the general line below, which names the step that failed.
    case PpdevPort::Failure::Other:
    case PpdevPort::Failure::None:
      break;
  }
  return PROGRAM + device + ": " + o.step + " failed: " + reason + "\n";
}

// Looks for a holder of the range first and asks the kernel for access only when none is listed.
// An ioports file that cannot be read gives empty text and so counts as no holder.
PortOpening openDirect(const PortPlaces& places) {
  std::ifstream ioports(places.ioportsFile);
  std::stringstream text;
  text << ioports.rdbuf();
  const std::string holders = holdersOfAdapterPorts(text.str());
  const std::string none = PROGRAM + "no parallel-port driver lists a port under " + places.baseAddrDir + "\n";
  if (!holders.empty()) {
    // A driver has the range without a parport entry; driving it behind its back is never safe.
    return failure(none + PROGRAM + "0x378 is held by " + holders + " (see " + places.ioportsFile +
                   "); load parport_pc and ppdev instead\n");
  }
  auto direct = DirectPort::open();
  if (!direct.port) {
    return failure(none + PROGRAM + "direct access to 0x378 refused (" + std::strerror(direct.error) +
                   "): it needs root or CAP_SYS_RAWIO, and kernel lockdown forbids it; or load parport_pc and ppdev\n");
  }
  PortOpening o;
  o.port = std::move(direct.port);
  return o;
}

}  // namespace

// Takes lines such as "  0378-037a : parport0", which yields first 0x378, last 0x37a and the name
// parport0. Several holders are joined with commas in listing order.
std::string holdersOfAdapterPorts(const std::string& ioportsText) {
  std::istringstream lines(ioportsText);
  std::string line;
  std::string holders;
  while (std::getline(lines, line)) {
    unsigned first = 0;
    unsigned last = 0;
    char name[128] = {};
    // The leading blank in the format skips the indentation of nested ranges, and the width 127
    // leaves room for the closing zero in name. A line that does not fill all three values is
    // passed over.
    if (std::sscanf(line.c_str(), " %x-%x : %127[^\n]", &first, &last, name) != 3) continue;
    if (first == 0 && last == 0) continue;  // addresses hidden from this user
    // Keeps a range that touches even one of the three registers: 0x37a-0x37f overlaps at the
    // control port, while 0x370-0x377 ends one address too early.
    if (last < DATA_PORT || first > CONTROL_PORT) continue;
    // The difference is one less than the number of addresses, so 0x370-0x37f (15) still counts as
    // a device and 0x370-0x380 (16) does not.
    if (last - first >= 16) continue;  // a bus window holding devices, not a device
    if (!holders.empty()) holders += ", ";
    holders += name;
  }
  return holders;
}

bool dropSetUserId(std::string& why) {
  const gid_t gid = ::getgid();
  const uid_t uid = ::getuid();
  // The group goes first, because once setuid has given up root the process may no longer change
  // its group. Ids that already match are left alone, so a run without set-user-ID makes neither
  // call.
  if (::getegid() != gid && ::setgid(gid) != 0) {
    why = std::string("setgid: ") + std::strerror(errno);
    return false;
  }
  if (::geteuid() != uid && ::setuid(uid) != 0) {
    why = std::string("setuid: ") + std::strerror(errno);
    return false;
  }
  // Reads the effective ids again rather than relying on the return values alone.
  if (::getegid() != gid || ::geteuid() != uid) {
    why = "the effective ids did not follow";
    return false;
  }
  return true;
}

// Tries the parport entries first and direct access only when there are none. Privileges are given
// up last, because ioperm needs them; access already granted outlives the change of ids.
PortOpening openParallelPort(const PortPlaces& places) {
  const auto ports = listParports(places.baseAddrDir);
  PortOpening opened;
  const ParportEntry* chosen = nullptr;
  for (const auto& p : ports) {
    if (p.base == DATA_PORT) {
      // Points into ports, so that vector must stay unchanged until the name has been read.
      chosen = &p;
      break;
    }
  }
  if (chosen) {
    const std::string device = places.deviceDir + "/" + chosen->name;
    auto o = PpdevPort::open(device);
    if (!o.port) {
      const int status = o.failure == PpdevPort::Failure::Interrupted ? EXIT_INTERRUPTED : EXIT_NO_PORT;
      return failure(ppdevMessage(o, device), status);
    }
    opened.port = std::move(o.port);
  } else if (!ports.empty()) {
    // Parport entries at other bases rule out direct access even when allowDirect is set. An entry
    // whose base could not be read (-1) also ends up here.
    return failure(PROGRAM + "no parallel port at 0x378; found " + describeParports(ports) + "\n" + PROGRAM +
                   "the adapter is driven only at 0x378 (set the port's address so in the BIOS setup)\n");
  } else if (places.allowDirect) {
    opened = openDirect(places);
    if (!opened.port) return opened;
  } else {
    return failure(PROGRAM + "no parallel port found under " + places.baseAddrDir + "\n");
  }
  std::string why;
  if (!dropSetUserId(why)) {
    // The port is given back before the failure is reported, so no caller gets a port while the
    // process keeps its extra rights.
    opened.port->release();
    return failure(PROGRAM + "cannot give up the set-user-ID privileges: " + why + "\n");
  }
  return opened;
}

}  // namespace prog48
