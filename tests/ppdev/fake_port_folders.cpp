// FakePortFolders: the kernel's listing of ports, written by hand, and the served devices.
#include "fake_port_folders.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace prog48::test {

FakePortFolders::FakePortFolders() { std::filesystem::create_directory(baseAddrDir()); }

FakePortFolders::~FakePortFolders() = default;

void FakePortFolders::addPort(const std::string& name, int base) {
  std::filesystem::create_directory(baseAddrDir() / name);
  std::ofstream(baseAddrDir() / name / "base-addr") << base << "\t-1\n";
}

void FakePortFolders::setModes(const std::string& name, const std::string& modes) {
  std::ofstream(baseAddrDir() / name / "modes") << modes << "\n";
}

void FakePortFolders::addDriver(const std::string& name, const std::string& driver, bool active) {
  const auto devices = baseAddrDir() / name / "devices";
  std::filesystem::create_directories(devices / driver);
  if (active || !std::filesystem::exists(devices / "active"))
    std::ofstream(devices / "active") << (active ? driver : "none") << "\n";
}

void FakePortFolders::addUsbPrinter(const std::string& name) {
  std::filesystem::create_directories(root_ / "usb");
  std::ofstream(root_ / "usb" / name);
}

void FakePortFolders::addPnpDevice(const std::string& name, const std::string& id) {
  std::filesystem::create_directories(root_ / "pnp" / name);
  std::ofstream(root_ / "pnp" / name / "id") << id << "\n";
}

void FakePortFolders::addPciDevice(const std::string& name, const std::string& cls) {
  std::filesystem::create_directories(root_ / "pci" / name);
  std::ofstream(root_ / "pci" / name / "class") << cls << "\n";
}

bool FakePortFolders::serve(const std::vector<std::string>& devices, std::string& why) {
  fake_ = std::make_unique<FakeParport>(devices);
  if (otherUsers_) {
    for (const std::filesystem::path& folder : {root(), baseAddrDir(), deviceDir()}) {
      std::filesystem::permissions(folder, std::filesystem::perms(0755));
    }
  }
  return fake_->mount(deviceDir().string(), why, otherUsers_);
}

PortPlaces FakePortFolders::places() const {
  PortPlaces p;
  p.baseAddrDir = baseAddrDir().string();
  p.deviceDir = deviceDir().string();
  p.ioportsFile = (root_ / "ioports").string();
  return withTestPlaces(p, root_.path());
}

PortPlaces withTestPlaces(PortPlaces places, const std::filesystem::path& root) {
  places.ioportsFile = (root / "ioports").string();
  places.sysClassDir = (root / "class").string();
  places.pnpDir = (root / "pnp").string();
  places.pciDir = (root / "pci").string();
  places.usbDir = (root / "usb").string();
  return places;
}

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace prog48::test
