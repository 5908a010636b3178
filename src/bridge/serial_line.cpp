// The serial device: open, the locks, and the line's settings through the
// kernel's termios2 requests (kept away from <termios.h>, whose struct of the
// same name differs).
#include "bridge/serial_line.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "system/exit_status.h"
#include "system/file_lock.h"
#include "system/shown_text.h"

namespace prog48::bridge {

namespace {

std::string groupOwning(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  std::ifstream groups("/etc/group");
  std::string line;
  while (std::getline(groups, line)) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    const auto third = line.find(':', second + 1);
    if (third == std::string::npos) continue;
    if (line.substr(second + 1, third - second - 1) == std::to_string(st.st_gid)) return line.substr(0, first);
  }
  return std::to_string(st.st_gid);
}

SerialOpening refused(std::string message) { return failedWith<SerialOpening>(EXIT_NO_PORT, std::move(message)); }

std::string heldBy(const std::string& device) {
  const std::string holders = holdersOf(device);
  return holders.empty() ? "another process holds it" : "held by " + holders;
}

}  // namespace

std::string holdersOf(const std::string& device) {
  struct stat target {};
  if (::stat(device.c_str(), &target) != 0) return "";
  std::string holders;
  DIR* proc = ::opendir("/proc");
  if (!proc) return "";
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) continue;
    bool holds = false;
    while (const dirent* fd = ::readdir(dir)) {
      struct stat st {};
      if (fd->d_name[0] == '.' || ::stat((fds + "/" + fd->d_name).c_str(), &st) != 0) continue;
      if (S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) holds = true;
    }
    ::closedir(dir);
    if (!holds) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    holders += (holders.empty() ? "" : ", ") + ("process " + pid) + (name.empty() ? "" : " (" + name + ")");
  }
  ::closedir(proc);
  return holders;
}

int setRawLine(int fd, unsigned baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  // With O_NONBLOCK a read then gives EAGAIN for no bytes, and 0 only for a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
  // An FTDI chip holds what it received for its latency timer (16 ms) unless told otherwise.
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);  // a driver without the setting runs as it is
  }
  if (::ioctl(fd, TCFLSH, TCIOFLUSH) != 0) return errno;
  return 0;
}

SerialOpening openSerialLine(const std::string& device) {
  const std::string shown = shownText(device);
  // Opening resets an Uno (DTR): the greeting comes once its bootloader is done.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const std::string reason = std::strerror(error);
    if (error == EACCES || error == EPERM) {
      const std::string group = groupOwning(device);
      return refused("cannot open " + shown + ": " + reason + "\njoin the group that owns it (" +
                     (group.empty() ? "dialout" : group) + ": sudo adduser $USER " +
                     (group.empty() ? "dialout" : group) + "), then log in again\n");
    }
    if (error == EBUSY) return refused("cannot open " + shown + ": " + reason + "; " + heldBy(device) + "\n");
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
      return refused("cannot open " + shown + ": " + reason +
                     "\nis the board plugged in? prog48 ports lists the USB boards that may carry the bridge\n");
    }
    return refused("cannot open " + shown + ": " + reason + "\n");
  }
  SerialOpening opening;
  const auto closing = [&](std::string message) {
    ::close(fd);
    return refused(std::move(message));
  };
  if (!::isatty(fd)) return closing(shown + " is not a serial device\n");
  if (const int locked = file_lock::take(fd, file_lock::Kind::Exclusive, false); locked != 0) {
    if (locked == EWOULDBLOCK) return closing(shown + " is in use: " + heldBy(device) + "\n");
    return closing("cannot lock " + shown + ": " + std::strerror(locked) + "\n");
  }
  if (::ioctl(fd, TIOCEXCL) != 0)
    return closing("cannot hold " + shown + " alone (TIOCEXCL): " + std::strerror(errno) + "\n");
  if (const int error = setRawLine(fd, BRIDGE_BAUD); error != 0) {
    return closing("cannot set " + shown + " to " + std::to_string(BRIDGE_BAUD) + " baud: " + std::strerror(error) +
                   "\n");
  }
  opening.fd = fd;
  return opening;
}

}  // namespace prog48::bridge
