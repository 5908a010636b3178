// DirectPort: ioperm and the in/out instructions where the processor has them.
#include "port/direct_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "system/hex_text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Guards each use of ioperm, inb and outb below, so the file also compiles for processors without
// <sys/io.h>.
#define PROG48_HAS_PORT_IO 1
#endif

namespace prog48 {

namespace {

constexpr unsigned long PORT_COUNT = 3;  // data, status, control

// "EPERM, Operation not permitted"
std::string errnoWords(int error) {
  // strerrorname_np returns null for a number it does not know; the text then begins with "errno"
  // and the number.
  const char* name = ::strerrorname_np(error);
  return (name ? std::string(name) : "errno " + std::to_string(error)) + ", " + std::strerror(error);
}

// The kernel's lockdown mode when one is in force ("integrity"); empty otherwise.
std::string lockdownMode() {
  std::ifstream lockdown("/sys/kernel/security/lockdown");
  std::string modes;
  std::getline(lockdown, modes);
  // The kernel puts the active mode in brackets: in "none [integrity] confidentiality" they stand
  // at 5 and 15, so the nine characters from 6 on are taken. An unreadable file leaves modes empty
  // and gives "".
  const auto open = modes.find('['), close = modes.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  const std::string mode = modes.substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

}  // namespace

#ifdef PROG48_HAS_PORT_IO
const bool DirectPort::AVAILABLE = true;
#else
const bool DirectPort::AVAILABLE = false;
#endif

// Sets either port or error. The object is made only after ioperm succeeds, so a refusal leaves
// nothing to release.
DirectPort::Opening DirectPort::open(std::uint16_t base) {
  Opening result;
#ifdef PROG48_HAS_PORT_IO
  if (::ioperm(base, PORT_COUNT, 1) != 0) {
    result.error = errno;
    return result;
  }
  result.port.reset(new DirectPort(base));
#else
  (void)base;
  result.error = ENOSYS;
#endif
  return result;
}

// The port opened here is destroyed on return, and its destructor withdraws the permission again,
// so only the answer remains.
int DirectPort::probe(std::uint16_t base) {
  auto opened = open(base);
  return opened.port ? 0 : opened.error;
}

DirectPort::~DirectPort() { release(); }

// Callers use the standard addresses whatever the base is, and at() shifts them: with base 0x278,
// CONTROL_PORT (0x37A) becomes 0x27A. fail() does not return, so a refused access never reaches
// the hardware.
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
  // open() makes no port in such a build; this only gives the function a value to return.
  return 0xFF;
#endif
}

// open_ makes a second call do nothing, which the destructor needs after an explicit release. The
// permission is withdrawn before the lock is closed, so the next run cannot take the base while
// this process can still drive it.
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

// Goes from the broadest cause to the narrowest; error is not looked at when the build has no port
// instructions.
std::string directRefusal(std::uint16_t base, int error) {
  if (!DirectPort::AVAILABLE) {
    return "direct access to " + hexText(base) + " is not in this build: its processor has no port instructions";
  }
  std::string text = "the kernel refuses direct access to " + hexText(base) + " (ioperm: " + errnoWords(error) + ")";
  if (error == ENOSYS) return text + ": this kernel offers no I/O port permissions, or a sandbox withholds them";
  if (error != EPERM) return text;
  // Lockdown is looked up only for root, so an ordinary user is told about the missing privilege
  // even when lockdown is also in force.
  if (::geteuid() != 0) return text + ": it needs root or CAP_SYS_RAWIO";
  if (const std::string mode = lockdownMode(); !mode.empty()) return text + ": kernel lockdown (" + mode + ") forbids it";
  return text + ": this root lacks CAP_SYS_RAWIO, or a sandbox forbids it";
}

}  // namespace prog48
