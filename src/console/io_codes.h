// The codes IoStatus can hold. A failed check ends the program with its code as
// the exit status. File codes keep the meanings of the PC's file system errors,
// so reports read the same as on the original machine.
#pragma once

#include <cstdint>

namespace prog48 {

inline constexpr std::uint16_t IO_OK = 0;
inline constexpr std::uint16_t ERR_FILE_NOT_FOUND = 2;
inline constexpr std::uint16_t ERR_PATH_NOT_FOUND = 3;
inline constexpr std::uint16_t ERR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint16_t ERR_ACCESS_DENIED = 5;
inline constexpr std::uint16_t ERR_END_OF_FILE = 100;
inline constexpr std::uint16_t ERR_DISK_FULL = 101;
inline constexpr std::uint16_t ERR_NOT_ASSIGNED = 102;
inline constexpr std::uint16_t ERR_NOT_OPEN = 103;
inline constexpr std::uint16_t ERR_BAD_NUMBER = 106;
// Device failures: the base plus the failure class (0 write-protected, 2 not ready, 12 general).
inline constexpr std::uint16_t DEVICE_FAILURE_BASE = 150;
inline constexpr std::uint16_t ERR_WRITE_PROTECTED = DEVICE_FAILURE_BASE + 0;
inline constexpr std::uint16_t ERR_DRIVE_NOT_READY = DEVICE_FAILURE_BASE + 2;
inline constexpr std::uint16_t ERR_GENERAL_FAILURE = DEVICE_FAILURE_BASE + 12;
// Any other failure the system reports for a file request (a pipe that cannot
// tell its length, a name too long, a link loop, ...).
inline constexpr std::uint16_t ERR_OTHER_FAILURE = 199;

}  // namespace prog48
