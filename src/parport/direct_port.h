// DirectPort: the parallel port's three registers reached with the processor's
// in and out instructions after ioperm (x86 only), at base, base + 1 and base
// + 2. Used only where no kernel driver has the port: it needs root or
// CAP_SYS_RAWIO and kernel lockdown refuses it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "parport/parport_list.h"
#include "port/claimed_port.h"
#include "system/failure.h"

namespace prog48 {

class DirectPort : public ClaimedPort {
 public:
  // This build has the in and out instructions (an x86 processor).
  static const bool AVAILABLE;

  struct Opening {
    std::unique_ptr<DirectPort> port;
    int error = 0;  // errno of ioperm (ENOSYS in a build without port instructions)
  };

  // ioperm(base, 3, 1).
  static Opening open(std::uint16_t base);
  // What a command's ioperm would get: 0 or its errno. The access is granted
  // and given back at once; no register is read or written.
  static int probe(std::uint16_t base);

  ~DirectPort() override;
  DirectPort(const DirectPort&) = delete;
  DirectPort& operator=(const DirectPort&) = delete;

  // The open lock file that keeps other runs off this base: the port owns it
  // from here, and closes it when released.
  void keepLock(int lockFd) { lockFd_ = lockFd; }

  // The data register at base, the status register at base + 1, the control
  // register at base + 2.
  void write(PortRegister reg, std::uint8_t value) override;
  std::uint8_t read(PortRegister reg) override;
  // ioperm(base, 3, 0): giving access up needs no privilege.
  void release() override;

 private:
  explicit DirectPort(std::uint16_t base) : base_(base) {}
  std::uint16_t at(PortRegister reg) const {
    return static_cast<std::uint16_t>(base_ + (reg == PortRegister::Data ? 0 : reg == PortRegister::Status ? 1 : 2));
  }
  std::uint16_t base_;
  int lockFd_ = -1;
  bool open_ = true;
};

// The refusal of a privileged install for a base other than the three
// standard ones; empty where it drives the base.
std::string privilegedBaseRefusal(const PortPlaces& places, std::uint16_t base);
// The lock file of a base, in the first lock folder that exists; empty when none does.
std::string directLockPath(const PortPlaces& places, std::uint16_t base);
// The lock that keeps a second run off a base reached directly: flock on that
// file, never truncated or removed; the open file holds it, or EXIT_NO_PORT and why.
struct BaseLock : Failure {
  int fd = -1;
};
BaseLock lockBase(const PortPlaces& places, std::uint16_t base);
// Who holds that lock, pid being the holder /proc/locks names (0: not told):
// another run of prog48, or another program by its pid and name.
std::string lockHolderWords(const std::string& path, std::uint16_t base, pid_t pid);

// Why the port at base cannot be reached directly, error being what ioperm
// answered: the kernel's refusal by its errno's name, and what stands behind
// it as far as it can be told. One line without its end.
std::string directRefusal(std::uint16_t base, int error);

}  // namespace prog48
