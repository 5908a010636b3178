// FakePortFolders: mkdtemp under the temporary folder, removed at the end.
#include "fake_port_folders.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace prog48::test {

namespace {
std::filesystem::path freshFolder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}
}  // namespace

FakePortFolders::FakePortFolders()
    : root_(freshFolder("prog48-ppdev-XXXXXX")), deviceDir_(freshFolder("prog48-ppdev-dev-XXXXXX")) {
  std::filesystem::create_directory(baseAddrDir());
}

FakePortFolders::~FakePortFolders() {
  fake_.reset();  // unmounts before the folder goes
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
  std::filesystem::remove(deviceDir_, ignored);
}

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
