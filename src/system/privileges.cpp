// Privileges: setegid/seteuid for a while, setgid/setuid for good.
#include "system/privileges.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "system/exit_status.h"

namespace prog48 {

bool runsPrivileged() { return ::getauxval(AT_SECURE) != 0; }

Failure dropSetUserId() {
  const auto refused = [](const std::string& why) {
    return Failure{EXIT_NO_PORT, "cannot give up the set-user-ID privileges: " + why + "\n"};
  };
  const gid_t gid = ::getgid();
  const uid_t uid = ::getuid();
  if (::getegid() != gid && ::setgid(gid) != 0) return refused(std::string("setgid: ") + std::strerror(errno));
  if (::geteuid() != uid && ::setuid(uid) != 0) return refused(std::string("setuid: ") + std::strerror(errno));
  if (::getegid() != gid || ::geteuid() != uid) return refused("the effective ids did not follow");
  return {};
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

UserRightsOnly::UserRightsOnly() : resumes_(!gSuspended), held_(suspendSetUserId()) {}

UserRightsOnly::~UserRightsOnly() {
  if (resumes_) resumeSetUserId();
}

}  // namespace prog48
