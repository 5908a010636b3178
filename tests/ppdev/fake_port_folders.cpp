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

bool FakePortFolders::serve(const std::vector<std::string>& devices, std::string& why) {
  fake_ = std::make_unique<FakeParport>(devices);
  return fake_->mount(deviceDir().string(), why);
}

PortPlaces FakePortFolders::places() const {
  PortPlaces p;
  p.baseAddrDir = baseAddrDir().string();
  p.deviceDir = deviceDir().string();
  p.ioportsFile = (root_ / "ioports").string();
  p.allowDirect = false;
  return p;
}

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace prog48::test
