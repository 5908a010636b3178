// FakeParport: /dev/parportN served through FUSE from this process, with the
// simulated adapter behind its ioctls. Every open, ioctl and release is logged
// in order, so tests can check the claim sequence and the release, and the
// simulated chip shows what the program did to it. Faults are switched on per
// test: a refused open, a refused claim, a claim that waits until interrupted.
// It also serves as the host device of a virtual machine's parallel port
// (QEMU's -chardev parallel), which claims it once and reads registers back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_adapter.h"
#include "system/monotonic_clock.h"

struct fuse_session;
struct fuse_req;

namespace prog48::test {

struct DeviceEvent {
  enum Kind { Open, Ioctl, Release } kind;
  unsigned cmd = 0;        // the ioctl request
  std::uint8_t value = 0;  // the byte written or read; PPDATADIR's direction
  int result = 0;          // 0, or the errno the device answered with
};

class FakeParport {
 public:
  struct Faults {
    int openError = 0;        // errno for every open (EACCES, ...)
    int exclError = 0;        // errno for PPEXCL
    int claimError = 0;       // errno for PPCLAIM
    bool claimWaits = false;  // PPCLAIM is answered only when the caller is interrupted
    int dataError = 0;        // errno for every PPWDATA, PPWCONTROL and PPRSTATUS
  };

  // Devices served at the mount point, e.g. {"parport0"}.
  explicit FakeParport(std::vector<std::string> devices);
  ~FakeParport();
  FakeParport(const FakeParport&) = delete;
  FakeParport& operator=(const FakeParport&) = delete;

  // Mounts at dir (an empty folder) and starts serving; false with the reason when FUSE cannot be used here.
  // otherUsers: other users reach it too, by the modes it gives.
  bool mount(const std::string& dir, std::string& why, bool otherUsers = false);
  // Stops serving and unmounts; open files get errors from then on. Safe to call twice.
  void unmount();

  void setFaults(const Faults& faults);

  // A copy of everything logged so far.
  std::vector<DeviceEvent> events() const;
  // Waits up to timeout for the log to satisfy the condition.
  bool waitFor(const std::function<bool(const std::vector<DeviceEvent>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // True while a PPCLAIM is held back by Faults::claimWaits.
  bool claimWaiting() const { return claimWaiting_; }
  // Data ioctls that arrived while the port was not claimed or the data lines not outputs.
  int accessesOutsideClaim() const;

  // The adapter behind the device; lock() while looking at it during a run.
  SimAdapter& sim() { return sim_; }
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

  // FUSE callbacks, public for the C trampolines only.
  void onOpen(fuse_req* req, void* fi);
  void onIoctl(fuse_req* req, unsigned cmd, const void* in, std::size_t inSize);
  void onRelease(fuse_req* req);
  void onInterrupt(fuse_req* req);
  int openError() const;
  int inodeOf(const std::string& name) const;
  const std::vector<std::string>& devices() const { return devices_; }

 private:
  void serve();
  void log(DeviceEvent e);

  std::vector<std::string> devices_;
  MonotonicClock clock_;
  SimAdapter sim_;
  mutable std::mutex mutex_;
  std::vector<DeviceEvent> events_;
  Faults faults_;
  bool exclusive_ = false;
  bool claimed_ = false;
  int direction_ = -1;  // -1 until PPDATADIR
  int outsideClaim_ = 0;
  // The port's data and control registers as last written, for PPRDATA and
  // PPRCONTROL (a virtual machine's port reads them back; the kernel's probe does).
  std::uint8_t data_ = 0x05;
  std::uint8_t control_ = 0x04;
  fuse_req* waitingClaim_ = nullptr;
  bool waitingInterrupted_ = false;
  std::atomic<bool> claimWaiting_{false};
  fuse_session* session_ = nullptr;
  int stopFd_ = -1;
  std::thread server_;
  bool mounted_ = false;
};

}  // namespace prog48::test
