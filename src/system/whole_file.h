// Whole files at once, for the command line: an image read in full (and no
// further than it could be) before any port access, an output written complete
// or not at all. Every wait on a pipe, a FIFO or a terminal ends when an
// interrupt signal rises (interrupt_signals.h), with EINTR.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace prog48::whole_file {

// The name that stands for standard input or output.
inline constexpr std::string_view STANDARD_STREAM = "-";

// The whole content of the file (standard input for "-") into bytes; 0, or the
// errno of the failing request: EFBIG when it holds more than limit bytes
// (bytes then holds limit + 1 of them), EINTR when an interrupt ended a wait.
// A FIFO is opened without waiting for its writer; its first bytes are waited for.
int readAll(const std::string& name, std::string& bytes, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes all of bytes to the open descriptor fd, retrying what EINTR cut; 0,
// or the errno that stopped it. For messages: it never gives up on a wait.
int writeFully(int fd, std::string_view bytes);
// The same for data on a pipe, FIFO or terminal: each wait for room ends with
// EINTR when an interrupt signal rises.
int writeInterruptibly(int fd, std::string_view bytes);

// Opens name for writing (O_TRUNC on a regular file, created with mode less the
// umask when missing); a FIFO is waited for until a reader opens it, or an
// interrupt rises (EINTR). The descriptor, or -1 with errno set.
int openForWriting(const std::string& name, mode_t mode = 0666);

// Why an output named name cannot be written, before anything is: empty when
// it can be (as far as access(2) tells). A dangling symbolic link is refused,
// as cp refuses it; so is an existing file or a folder this user may not write.
std::string whyNotWritable(const std::string& name);

// Writes bytes as the whole content of name (standard output for "-"). A
// regular file or a new name is written to a temporary file beside it (beside
// a symbolic link's target, which is what gets replaced), flushed to disk and
// renamed into place, so a failure never leaves a partial file under the name
// and removes the temporary one; a device or a pipe is written in place. The
// mode of a replaced file is kept. 0, or the errno of the failing request.
int writeAll(const std::string& name, std::string_view bytes);

// Whether two names are one file: the same regular file or FIFO (device and
// inode), or, for names not there yet, the same path once the folder is
// resolved. Devices, "-" and names that cannot be resolved are never the same.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace prog48::whole_file
