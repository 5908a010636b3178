// Reads parportN/base-addr: two decimal numbers separated by a tab, the base first.
#include "platform/parport_list.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace prog48 {

namespace {

// N of "parportN", or -1 for any other name.
int portNumber(const std::string& name) {
  const std::string prefix = "parport";
  // The size test turns away a bare "parport", which has no number.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  int n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    // The limit is tested before multiplying, so n never exceeds 1000009 and cannot overflow an
    // int.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// Only the first number is read, in decimal: "888" followed by a tab and "1912" gives 888, which
// is 0x378. A missing file, text that is no number or a value beyond 16 bits gives -1, and the
// entry stays in the list with that base.
int readBase(const std::string& file) {
  std::ifstream in(file);
  long base = -1;
  if (!(in >> base) || base < 0 || base > 0xFFFF) return -1;
  return static_cast<int>(base);
}

}  // namespace

std::vector<ParportEntry> listParports(const std::string& baseAddrDir) {
  std::vector<std::pair<int, ParportEntry>> found;
  if (DIR* dir = ::opendir(baseAddrDir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      const int n = portNumber(name);
      if (n < 0) continue;
      found.push_back({n, {name, readBase(baseAddrDir + "/" + name + "/base-addr")}});
    }
    ::closedir(dir);
  }
  // readdir promises no order, and sorting by number puts parport2 before parport10, which sorting
  // by name would not.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ParportEntry> ports;
  for (auto& f : found) ports.push_back(std::move(f.second));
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
      // A 16-bit base needs at most 11 bytes here, the closing zero included.
      char hex[16];
      std::snprintf(hex, sizeof hex, " at 0x%x", static_cast<unsigned>(p.base));
      text += hex;
    }
  }
  return text;
}

}  // namespace prog48
