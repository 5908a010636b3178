// The USB boards: each tty's device folder, up to the USB device that holds
// idVendor and idProduct.
#include "bridge/usb_boards.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

namespace prog48::bridge {

namespace {

struct KnownUsb {
  const char* ids;
  const char* what;
  bool serialChip;
};

constexpr KnownUsb KNOWN[] = {
    {"2341:0043", "an Arduino Uno", false}, {"2341:0001", "an Arduino Uno", false},
    {"2341:0243", "an Arduino Uno", false}, {"2a03:0043", "an Arduino Uno", false},
    {"1a86:7523", "a CH340", true},         {"0403:6001", "an FT232R", true},
};

std::string firstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The IDs of the USB device above a tty's device folder; empty when none.
std::string usbIds(const std::string& deviceLink) {
  char resolved[PATH_MAX];
  if (!::realpath(deviceLink.c_str(), resolved)) return "";
  std::string dir = resolved;
  for (int up = 0; up < 4 && dir.size() > 1; ++up) {
    const std::string vendor = firstLine(dir + "/idVendor");
    const std::string product = firstLine(dir + "/idProduct");
    if (!vendor.empty() && !product.empty()) return vendor + ":" + product;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return "";
}

}  // namespace

std::vector<UsbBoard> listUsbBoards(const SerialPlaces& places) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(places.ttyClassDir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<UsbBoard> boards;
  for (const std::string& name : names) {
    std::string ids = usbIds(places.ttyClassDir + "/" + name + "/device");
    std::transform(ids.begin(), ids.end(), ids.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const KnownUsb& known : KNOWN) {
      if (ids == known.ids) boards.push_back({places.deviceDir + "/" + name, ids, known.what, known.serialChip});
    }
  }
  return boards;
}

}  // namespace prog48::bridge
