// FakePortFolders: a fresh folder per test holding a base-address folder (as
// /proc/sys/dev/parport) and a device folder on which FakeParport is mounted.
// Where FUSE cannot be mounted a test skips, or fails when CI=true.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_parport.h"
#include "parport/parallel_port.h"
#include "testing/temp_dir.h"

namespace prog48::test {

class FakePortFolders {
 public:
  FakePortFolders();
  ~FakePortFolders();  // unmounts, then removes everything
  FakePortFolders(const FakePortFolders&) = delete;
  FakePortFolders& operator=(const FakePortFolders&) = delete;

  // Lists a port in the base-address folder: "<base>\t-1", as the kernel writes it.
  void addPort(const std::string& name, int base);
  // The port's modes file, and a driver registered on it (devices/DRIVER), holding it when active.
  void setModes(const std::string& name, const std::string& modes);
  void addDriver(const std::string& name, const std::string& driver, bool active);
  // A USB printer cable's node (usb/lpN), a firmware device (pnp/NAME/id), a PCI function (pci/NAME/class).
  void addUsbPrinter(const std::string& name);
  void addPnpDevice(const std::string& name, const std::string& id);
  void addPciDevice(const std::string& name, const std::string& cls);
  // Serves the devices in the device folder; false with the reason when FUSE is unusable.
  bool serve(const std::vector<std::string>& devices, std::string& why);
  // Before serve: the folders and the mount open to other users, the devices
  // to group lp by their mode (as udev leaves /dev/parportN), for a run as an ordinary user.
  void openToOtherUsers() { otherUsers_ = true; }
  FakeParport& fake() { return *fake_; }
  void unmount() {
    if (fake_) fake_->unmount();
  }

  std::filesystem::path baseAddrDir() const { return root_ / "parport"; }
  std::filesystem::path deviceDir() const { return deviceDir_.path(); }
  std::filesystem::path root() const { return root_.path(); }
  // The test's folders; a test passes the ppdev row alone, so it never drives real I/O ports.
  PortPlaces places() const;

 private:
  TempDir root_{"prog48-ppdev"};
  // Its own folder straight under the temporary folder: fusermount3's watchdog
  // changes to the mount point's parent, which must outlive the test.
  TempDir deviceDir_{"prog48-ppdev-dev"};
  std::unique_ptr<FakeParport> fake_;  // unmounted before the folders go
  bool otherUsers_ = false;
};

// The places other than the base-address and device folders, all under root
// (ioports, class, pnp, pci, usb): nothing of the machine's own is read.
PortPlaces withTestPlaces(PortPlaces places, const std::filesystem::path& root);

// True when the CI environment variable says so: a FUSE that cannot mount is then a failure.
bool inCi();

}  // namespace prog48::test

// Serves the devices or leaves the test: skipped, or failed under CI.
#define PROG48_SERVE_OR_SKIP(folders, ...)                                           \
  do {                                                                               \
    std::string why_;                                                                \
    if (!(folders).serve(__VA_ARGS__, why_)) {                                       \
      if (::prog48::test::inCi()) FAIL() << "FUSE cannot be mounted here: " << why_; \
      GTEST_SKIP() << "FUSE cannot be mounted here: " << why_;                       \
    }                                                                                \
  } while (0)
