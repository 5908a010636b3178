// Privileges: setegid/seteuid for a while, setgid/setuid for good.
#include "system/privileges.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace prog48 {

bool runsPrivileged() { return ::getauxval(AT_SECURE) != 0; }

bool dropSetUserId(std::string& why) {
  const gid_t gid = ::getgid();
  const uid_t uid = ::getuid();
  if (::getegid() != gid && ::setgid(gid) != 0) {
    why = std::string("setgid: ") + std::strerror(errno);
    return false;
  }
  if (::geteuid() != uid && ::setuid(uid) != 0) {
    why = std::string("setuid: ") + std::strerror(errno);
    return false;
  }
  if (::getegid() != gid || ::geteuid() != uid) {
    why = "the effective ids did not follow";
    return false;
  }
  return true;
}

namespace {

uid_t gSuspendedUid = 0;
gid_t gSuspendedGid = 0;
bool gSuspended = false;

}  // namespace

bool suspendSetUserId() {
  if (gSuspended || (::geteuid() == ::getuid() && ::getegid() == ::getgid())) return true;
  gSuspendedUid = ::geteuid();
  gSuspendedGid = ::getegid();
  gSuspended = true;
  // The group first: once the user id is the real one, the group could not be changed.
  if (::setegid(::getgid()) != 0 || ::seteuid(::getuid()) != 0) return false;
  return ::geteuid() == ::getuid() && ::getegid() == ::getgid();
}

void resumeSetUserId() {
  if (!gSuspended) return;
  gSuspended = false;
  if (::seteuid(gSuspendedUid) == 0) (void)::setegid(gSuspendedGid);
}

}  // namespace prog48
