// DirectPort: ioperm and the in/out instructions where the processor has them.
#include "port/direct_port.h"

#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PROG48_HAS_PORT_IO 1
#endif

namespace prog48 {

namespace {
constexpr unsigned long PORT_COUNT = 3;  // data, status, control
}

DirectPort::Opening DirectPort::open(std::uint16_t base, int lockFd) {
  Opening result;
#ifdef PROG48_HAS_PORT_IO
  if (::ioperm(base, PORT_COUNT, 1) != 0) {
    result.error = errno;
    if (lockFd >= 0) ::close(lockFd);
    return result;
  }
  result.port.reset(new DirectPort(base, lockFd));
#else
  (void)base;
  if (lockFd >= 0) ::close(lockFd);
  result.error = ENOSYS;
#endif
  return result;
}

DirectPort::~DirectPort() { release(); }

void DirectPort::write(std::uint16_t address, std::uint8_t value) {
  if (!open_) fail("the port was written after release");
  if (address != DATA_PORT && address != CONTROL_PORT) fail("no port register to write at this address");
#ifdef PROG48_HAS_PORT_IO
  ::outb(value, at(address));
#endif
}

std::uint8_t DirectPort::read(std::uint16_t address) {
  if (!open_) fail("the port was read after release");
  if (address != STATUS_PORT) fail("no port register to read at this address");
#ifdef PROG48_HAS_PORT_IO
  return ::inb(at(address));
#else
  return 0xFF;
#endif
}

void DirectPort::release() {
  if (!open_) return;
  open_ = false;
#ifdef PROG48_HAS_PORT_IO
  ::ioperm(base_, PORT_COUNT, 0);
#endif
  // Closing the lock file gives the base to the next run.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

}  // namespace prog48
