// PpdevPort: open, exclusive claim, and one ioctl per port access.
#include "parport/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/interrupt_signals.h"
#include "system/report.h"

namespace prog48 {

namespace {

PpdevPort::Refusal classifyOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return PpdevPort::Refusal::Missing;
    case EACCES:
    case EPERM:
      return PpdevPort::Refusal::Permission;
    case EBUSY:
      return PpdevPort::Refusal::Busy;
    default:
      return PpdevPort::Refusal::Other;
  }
}

}  // namespace

PpdevPort::Opening PpdevPort::open(const std::string& device) {
  Opening result;
  const auto failed = [&](Refusal refusal, const char* step, int error) {
    result.refusal = refusal;
    result.step = step;
    result.error = error;
    return std::move(result);
  };

  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return failed(classifyOpen(error), "open", error);
  }
  // Owned from here, so every failure below closes it.
  std::unique_ptr<PpdevPort> port(new PpdevPort(fd, device));
  // Before the claim holds there is nothing to release: closing is all.
  const auto stepFailed = [&](const char* step, int error) {
    ::close(port->fd_);
    port->fd_ = -1;
    // The exclusive claim fails with ENXIO (or EBUSY) while another driver,
    // usually lp, holds the port: the device is there, the port is taken.
    // A file that is no ppdev device (/dev/null, a terminal) knows no PPEXCL.
    const bool claim = std::strcmp(step, "PPCLAIM") == 0;
    const Refusal refusal = error == ENOTTY                               ? Refusal::NotParport
                            : error == EBUSY || (claim && error == ENXIO) ? Refusal::Busy
                            : classifyOpen(error) == Refusal::Missing     ? Refusal::Missing
                                                                          : Refusal::Other;
    return failed(refusal, step, error);
  };

  if (::ioctl(fd, PPEXCL) != 0) return stepFailed("PPEXCL", errno);
  // The interrupt signals only raise their flag, and break a claim that waits.
  interrupt_signals::install();
  while (::ioctl(fd, PPCLAIM) != 0) {
    const int error = errno;
    if (error != EINTR) return stepFailed("PPCLAIM", error);
    if (interrupt_signals::raised()) {
      auto r = stepFailed("PPCLAIM", error);
      r.refusal = Refusal::Interrupted;
      return r;
    }
  }
  int forward = 0;  // data lines driven by the port
  if (::ioctl(fd, PPDATADIR, &forward) != 0) {
    const int error = errno;
    port->release();
    return failed(Refusal::Other, "PPDATADIR", error);
  }
  result.port = std::move(port);
  return result;
}

PpdevPort::~PpdevPort() { release(); }

void PpdevPort::call(unsigned long request, void* arg, const char* name) {
  for (;;) {
    if (::ioctl(fd_, request, arg) == 0) return;
    if (errno == EINTR) continue;  // the interrupt key's signal; the access has not been made
    fail("" + device_ + ": " + name + " failed: " + std::strerror(errno));
  }
}

void PpdevPort::write(PortRegister reg, std::uint8_t value) {
  if (fd_ < 0) fail("" + device_ + ": written after release");
  unsigned char byte = value;
  if (reg == PortRegister::Data) {
    call(PPWDATA, &byte, "PPWDATA");
  } else if (reg == PortRegister::Control) {
    call(PPWCONTROL, &byte, "PPWCONTROL");
  } else {
    fail(std::string("the ") + registerName(reg) + " register is not written");
  }
}

std::uint8_t PpdevPort::read(PortRegister reg) {
  if (fd_ < 0) fail("" + device_ + ": read after release");
  if (reg != PortRegister::Status) fail(std::string("the ") + registerName(reg) + " register is not read");
  unsigned char byte = 0;
  call(PPRSTATUS, &byte, "PPRSTATUS");
  return byte;
}

void PpdevPort::release() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;  // a failure report below must not come back here
  std::string trouble;
  if (::ioctl(fd, PPRELEASE) != 0) trouble = std::string("PPRELEASE failed: ") + std::strerror(errno);
  if (::close(fd) != 0 && trouble.empty()) trouble = std::string("close failed: ") + std::strerror(errno);
  if (!trouble.empty()) {
    report::error(device_ + ": " + trouble);
  }
}

}  // namespace prog48
