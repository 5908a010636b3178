// DirectPort: ioperm and the in/out instructions where the processor has them;
// the lock file that keeps a second run off the base.
#include "parport/direct_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "system/exit_status.h"
#include "system/file_lock.h"
#include "system/hex_text.h"
#include "system/shown_text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Guards every use of ioperm, inb and outb below, so the file still compiles for processors whose
// C library has no sys/io.h.
#define PROG48_HAS_PORT_IO 1
#endif

namespace prog48 {

namespace {

// Granting and giving back use the same count, so release covers exactly what open obtained: for
// base 0x378, ports 0x378 to 0x37A.
constexpr unsigned long PORT_COUNT = 3;  // data, status, control

// "EPERM, Operation not permitted"
std::string errnoWords(int error) {
  // strerrorname_np returns null for a number it does not know; the text then starts with "errno"
  // and the number.
  const char* name = ::strerrorname_np(error);
  return (name ? std::string(name) : "errno " + std::to_string(error)) + ", " + std::strerror(error);
}

// The kernel's lockdown mode when one is in force ("integrity"); empty otherwise.
std::string lockdownMode() {
  std::ifstream lockdown("/sys/kernel/security/lockdown");
  std::string modes;
  std::getline(lockdown, modes);
  // The kernel brackets the mode in force. In "none [integrity] confidentiality" the brackets are
  // at 5 and 15, so 9 characters from 6 give "integrity". An unreadable file leaves the line
  // empty, and no bracket is found.
  const auto open = modes.find('['), close = modes.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  const std::string mode = modes.substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

// The name a process runs under (/proc/PID/comm); empty when it cannot be told.
std::string commandOf(const std::string& pid) {
  std::string name = contentOf("/proc/" + pid + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

#ifdef PROG48_HAS_PORT_IO
const bool DirectPort::AVAILABLE = true;
#else
const bool DirectPort::AVAILABLE = false;
#endif

// Exactly one half of the result is meaningful: a port with error 0, or a null port with the
// errno. The constructor is private, so this is the only way to obtain a port.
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

// The port opened here is destroyed on return, and its destructor gives the access back. Probing a
// base this thread already drives would therefore end that access as well.
int DirectPort::probe(std::uint16_t base) {
  auto opened = open(base);
  return opened.port ? 0 : opened.error;
}

DirectPort::~DirectPort() { release(); }

void DirectPort::write(PortRegister reg, std::uint8_t value) {
  // Checked before outb, because once ioperm has withdrawn the range the instruction itself would
  // kill the process with SIGSEGV.
  if (!open_) fail("the port was written after release");
  if (reg == PortRegister::Status) fail("the status register is not written");
#ifdef PROG48_HAS_PORT_IO
  ::outb(value, at(reg));
#endif
}

std::uint8_t DirectPort::read(PortRegister reg) {
  if (!open_) fail("the port was read after release");
  if (reg != PortRegister::Status) fail(std::string("the ") + registerName(reg) + " register is not read");
#ifdef PROG48_HAS_PORT_IO
  return ::inb(at(reg));
#else
  // Only satisfies the return type: in a build without port instructions open never yields a port
  // to read from.
  return 0xFF;
#endif
}

void DirectPort::release() {
  // The destructor calls this again after an explicit release. Returning early keeps it from
  // closing a descriptor number that may by then belong to another file. Access is withdrawn
  // before the lock is closed, so the next run cannot get the base while this one can still drive
  // it.
  if (!open_) return;
  open_ = false;
#ifdef PROG48_HAS_PORT_IO
  ::ioperm(base_, PORT_COUNT, 0);
#endif
  // Closing the lock file gives the base to the next run.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

std::string privilegedBaseRefusal(const PortPlaces& places, std::uint16_t base) {
  // The standard bases only, since any other I/O port could be anything (0x92's bit 0 resets many PCs).
  if (!places.privileged || base == 0x378 || base == 0x278 || base == 0x3BC) return "";
  return "installed with rights its user lacks, prog48 drives directly only the parallel ports at 0x378, 0x278 and "
         "0x3bc, not " +
         hexText(base);
}

std::string directLockPath(const PortPlaces& places, std::uint16_t base) {
  // The first existing folder wins, so two runs exclude each other only if they see the same
  // folders in the same order.
  for (const auto& d : places.lockDirs) {
    struct stat st {};
    if (::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d + "/prog48-port-" + hexText(base) + ".lock";
  }
  return "";
}

std::string lockHolderWords(const std::string& path, std::uint16_t base, pid_t pid) {
  const std::string name = pid > 0 ? commandOf(std::to_string(pid)) : "";
  // A run of this same program has the same name; any other holder is named as what it is.
  if (!name.empty() && name == commandOf("self")) {
    return "another run of prog48 drives the port at " + hexText(base) + " directly (process " + std::to_string(pid) +
           ")";
  }
  const std::string who = pid <= 0       ? std::string("another process")
                          : name.empty() ? "process " + std::to_string(pid)
                                         : "process " + std::to_string(pid) + " (" + shownText(name) + ")";
  return who + ", not a run of prog48, holds " + path + ", the lock of the port at " + hexText(base);
}

BaseLock lockBase(const PortPlaces& places, std::uint16_t base) {
  const auto refused = [](std::string why) { return failedWith<BaseLock>(EXIT_NO_PORT, std::move(why) + "\n"); };
  const std::string path = directLockPath(places, base);
  if (path.empty()) {
    return refused("no lock folder (/run/lock or /var/lock) to keep a second run off the port at " + hexText(base) +
                   "; make one, or load parport_pc and ppdev");
  }
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps a program
  // started later from inheriting the descriptor and holding the lock on. Without O_TRUNC an
  // existing file keeps its content.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) ::close(fd);
    return refused("cannot use the lock file " + path + ": " + why);
  }
  const int locked = file_lock::take(fd, file_lock::Kind::Exclusive, false);
  if (locked != 0) {
    // The holder is looked up through the descriptor, so this has to come before the close.
    const pid_t pid = file_lock::holder(fd);
    ::close(fd);
    return refused(locked == EWOULDBLOCK ? lockHolderWords(path, base, pid)
                                         : "cannot lock " + path + ": " + std::strerror(locked));
  }
  BaseLock lock;
  // The descriptor stays open on success because a flock lasts only as long as its open file; the
  // caller passes it to keepLock.
  lock.fd = fd;
  return lock;
}

std::string directRefusal(std::uint16_t base, int error) {
  if (!DirectPort::AVAILABLE) {
    return "direct access to " + hexText(base) + " is not in this build: its processor has no port instructions";
  }
  std::string text = "the kernel refuses direct access to " + hexText(base) + " (ioperm: " + errnoWords(error) + ")";
  if (error == ENOSYS) return text + ": this kernel offers no I/O port permissions, or a sandbox withholds them";
  if (error != EPERM) return text;
  // The causes of EPERM are tried in order: missing root first, then lockdown, and what remains is
  // a root without the capability or a sandbox. Root under "[integrity]" thus reads "kernel
  // lockdown (integrity) forbids it".
  if (::geteuid() != 0) return text + ": it needs root or CAP_SYS_RAWIO";
  if (const std::string mode = lockdownMode(); !mode.empty())
    return text + ": kernel lockdown (" + mode + ") forbids it";
  return text + ": this root lacks CAP_SYS_RAWIO, or a sandbox forbids it";
}

}  // namespace prog48
