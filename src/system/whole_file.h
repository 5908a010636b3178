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

// How an output is written: opened and written over (a trace), or, for a
// regular file, replaced by a new file made beside it (writeAll).
enum class Writing { InPlace, Replacing };

// Why an output named name cannot be written, before anything is: empty when
// it can be (as far as access(2) tells). A dangling symbolic link is refused,
// as cp refuses it; so is an existing file this user may not write, and a
// folder that must take a new file and may not.
std::string whyNotWritable(const std::string& name, Writing how);

// Writes bytes as the whole content of name (standard output for "-"). A
// regular file or a new name is written to a temporary file beside it (beside
// a symbolic link's target, which is what gets replaced), flushed to disk and
// renamed into place, so a failure never leaves a partial file under the name
// and removes the temporary one; a device or a pipe is written in place. The
// mode of a replaced file is kept. 0, or the errno of the failing request.
int writeAll(const std::string& name, std::string_view bytes);

// A file as one role of a run names it: a path, or "-" for the standard
// stream on descriptor stream (STDIN_FILENO for an input, STDOUT_FILENO for
// an output).
struct NamedFile {
  std::string name;
  int stream = -1;
};

// Whether two named files are one file: the same regular file, FIFO or pipe
// (device and inode; "-" is whatever its descriptor is), or, for names not
// there yet, the same path once the folder is resolved. Devices (/dev/null
// named twice) and names that cannot be resolved are never the same; one
// standard stream named twice always is.
bool sameFile(const NamedFile& a, const NamedFile& b);

}  // namespace prog48::whole_file
