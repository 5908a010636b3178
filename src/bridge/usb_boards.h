// The USB serial devices that may carry the bridge, found in sysfs without
// opening any: an Arduino Uno's or Nano's own USB chip by its vendor and
// product IDs, and the USB serial chips the boards' copies use (CH340, FT232R).
#pragma once

#include <string>
#include <vector>

namespace prog48::bridge {

// Where they are looked for; tests point them at folders of their own.
struct SerialPlaces {
  std::string ttyClassDir = "/sys/class/tty";  // NAME/device: the USB interface
  std::string deviceDir = "/dev";
};

struct UsbBoard {
  std::string device;  // "/dev/ttyACM0"
  std::string ids;     // "2341:0043"
  std::string what;    // "an Arduino Uno", "a CH340"
  bool serialChip;     // a USB serial chip: a board may or may not be behind it
};

// Every such device, by name.
std::vector<UsbBoard> listUsbBoards(const SerialPlaces& places);

}  // namespace prog48::bridge
