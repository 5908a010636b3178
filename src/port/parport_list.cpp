// Reads parportN/base-addr (two decimal numbers separated by a tab, the base
// first), parportN/modes and parportN/devices/.
#include "port/parport_list.h"
#include "system/hex_text.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace prog48 {

namespace {

// Only the first number is read, as extraction stops at the tab: "888\t1912" gives 888, which is
// 0x378. A missing file, text that is no number, or a value outside 0..0xFFFF gives -1; 0 counts
// as a readable base.
int readBase(const std::string& file) {
  std::ifstream in(file);
  long base = -1;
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

// A name with no folder here still yields an entry: base -1 and the other readings empty, so the
// port is listed rather than dropped.
ParportEntry readEntry(const std::string& folder, const std::string& name) {
  ParportEntry p;
  p.name = name;
  p.base = readBase(folder + "/base-addr");
  p.modes = firstLine(folder + "/modes");
  for (const auto& d : namesIn(folder + "/devices")) {
    // "active" sits among the driver entries but tells who holds the port, so it must not be
    // counted as a driver.
    if (d != "active") p.drivers.push_back(d);
  }
  p.active = firstLine(folder + "/devices/active");
  if (p.active == "none") p.active.clear();
  return p;
}

}  // namespace

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order; sorting keeps listings the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  // An empty or unopened file makes this insertion fail, which leaves the text empty.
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
    // The limit is tested before the multiplication, so n cannot overflow: the largest number
    // accepted is 1000009, and 1000010 gives -1.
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
    // Names from baseAddrDir come first, so a port also in extraNames is kept once, under its
    // first spelling.
    if (std::none_of(numbered.begin(), numbered.end(), [&](const auto& e) { return e.first == n; })) {
      numbered.push_back({n, name});
    }
  }
  // Sorting by number puts parport2 before parport10, which the name order of namesIn would
  // reverse.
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
