// The rights of a set-user-ID (or set-group-ID, or file-capability) install:
// files are opened with the rights of the user who ran the program, the port
// with the install's, which are given up for good once the port is held.
// Process-wide: one saved pair of ids for the whole process.
#pragma once

#include "system/failure.h"

namespace prog48 {

// getauxval(AT_SECURE): the process has rights its user lacks.
bool runsPrivileged();

// setgid and setuid to the real ids when they differ from the effective ones;
// EXIT_NO_PORT and why when that fails or does not stick: the run must not go
// on with rights its user lacks.
Failure dropSetUserId();

// Takes the effective ids back to the real ones for a while, keeping the saved
// ones; resumeSetUserId takes them back for the port. Nothing happens where
// the ids are the same. False when it did not stick.
bool suspendSetUserId();
void resumeSetUserId();

// While it lives, the user's rights alone, and after it what was before:
// within a stretch already suspended it changes nothing.
class UserRightsOnly {
 public:
  UserRightsOnly();
  ~UserRightsOnly();
  UserRightsOnly(const UserRightsOnly&) = delete;
  UserRightsOnly& operator=(const UserRightsOnly&) = delete;
  // False when the rights could not be given up: nothing may be opened then.
  bool held() const { return held_; }

 private:
  bool resumes_;
  bool held_;
};

}  // namespace prog48
