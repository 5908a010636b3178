// Reads parportN/base-addr (two decimal numbers separated by a tab, the base
// first), parportN/modes and parportN/devices/; /proc/ioports; USB printer nodes.
#include "parport/parport_list.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "system/hex_text.h"

namespace prog48 {

namespace {

// Turns the kernel's text files and folders into port entries, and answers questions about device
// names, I/O ranges and groups. listParports merges the names, keeps those parportNumber accepts,
// orders them by number and has readEntry fill each from its folder. A file that cannot be read
// gives -1 or empty text instead of an error, so an entry may be partly filled and callers must
// test its fields. No state is kept: each call reads again.
int readBase(const std::string& file) {
  std::ifstream in(file);
  long base = -1;
  // The range is checked while the value is still a long, so 65536 gives -1 rather than a wrong
  // base. From "888 1912" only 888 is read, which is 0x378.
  if (!(in >> base) || base < 0 || base > 0xFFFF) return -1;
  return static_cast<int>(base);
}

std::string firstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

ParportEntry readEntry(const std::string& folder, const std::string& name) {
  ParportEntry p;
  p.name = name;
  p.base = readBase(folder + "/base-addr");
  p.modes = firstLine(folder + "/modes");
  for (const auto& d : namesIn(folder + "/devices")) {
    // The folder holds "active" beside the drivers' own entries; counted as a driver, it would
    // look like another one registered on the port.
    if (d != "active") p.drivers.push_back(d);
  }
  p.active = firstLine(folder + "/devices/active");
  if (p.active == "none") p.active.clear();
  return p;
}

// The USB printer driver's character major (usblp).
constexpr unsigned USB_PRINTER_MAJOR = 180;

}  // namespace

bool isUsbLpName(const std::string& name) {
  // The length test matters: all_of is true for an empty range, so a bare "lp" would pass without
  // it.
  return name.size() > 2 && name.compare(0, 2, "lp") == 0 &&
         std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isUsbPrinter(const PortPlaces& places, const std::string& device) {
  const std::string prefix = places.usbDir + "/";
  // A name of this form is enough even when no node exists; other paths are judged by the major of
  // the node that stat reaches, through links too.
  if (device.compare(0, prefix.size(), prefix) == 0 && isUsbLpName(device.substr(prefix.size()))) return true;
  struct stat st {};
  return ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == USB_PRINTER_MAJOR;
}

std::string usbPrinterWords(const std::string& device) {
  return device +
         " is a USB printer cable: it carries print jobs, not register access, so the adapter cannot be driven "
         "through it; a PCI Express or ExpressCard parallel card is what works";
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
    // Both ranges include their ends: for base 0x378, a holder starting at 0x37a overlaps and one
    // starting at 0x37b does not.
    if (last < base || first > base + 2u) continue;
    if (last - first >= 16) continue;  // a bus window holding devices, not a device
    if (!holders.empty()) holders += ", ";
    holders += name;
  }
  return holders;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order. This one is by text, so parport10 comes before parport2 and
  // listParports must sort again by number.
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string groupOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
  return std::to_string(st.st_gid);
}

int parportNumber(const std::string& name) {
  const std::string prefix = "parport";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  int n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    // The limit is tested before the multiplication, so n stays below 1000010 and cannot overflow
    // an int.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::vector<ParportEntry> listParports(const std::string& baseAddrDir, const std::vector<std::string>& extraNames) {
  std::vector<std::string> names = namesIn(baseAddrDir);
  names.insert(names.end(), extraNames.begin(), extraNames.end());
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& name : names) {
    const int n = parportNumber(name);
    if (n < 0) continue;
    // A port named in both places is listed once; the base-address folder's names come first, so
    // its spelling is kept.
    if (std::none_of(numbered.begin(), numbered.end(), [&](const auto& e) { return e.first == n; })) {
      numbered.push_back({n, name});
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<ParportEntry> ports;
  for (const auto& [n, name] : numbered) ports.push_back(readEntry(baseAddrDir + "/" + name, name));
  return ports;
}

std::string describeParports(const std::vector<ParportEntry>& ports) {
  std::string text;
  for (const auto& p : ports) {
    if (!text.empty()) text += ", ";
    text += p.name;
    if (p.base < 0) {
      text += " at unknown base";
    } else {
      text += " at " + hexText(static_cast<std::uint32_t>(p.base));
    }
  }
  return text;
}

}  // namespace prog48
