// What `prog48 ports` tells: the parallel ports the kernel lists, with their
// devices, modes, drivers and this user's access; where it lists none, what
// the firmware and the PCI bus show; USB printer cables, which cannot drive
// the adapter. Reads only the kernel's listings and the device nodes'
// permissions: no ioctl, no port register.
#pragma once

#include <string>

#include "port/parallel_port.h"
#include "port/port_source.h"

namespace prog48 {

struct PortSurvey {
  std::string text;     // the listing, each line ending in a new line
  bool usable = false;  // a command would reach the chosen port now: through its device, or directly
};

// choice: the port prog48 would drive now (--port, PROG48_PORT or the default).
PortSurvey surveyPorts(const PortPlaces& places, const PortChoice& choice);

// A USB printer cable's device (/dev/usb/lpN, or any node of the USB printer driver).
bool isUsbPrinter(const PortPlaces& places, const std::string& device);
// Why such a device cannot drive the adapter, and what does (one line, no program name).
std::string usbPrinterWords(const std::string& device);

}  // namespace prog48
