// Advisory locks on whole files (flock), for what one run must hold alone: the
// simulated chip's file, a port reached directly. A lock lives as long as the
// open file it was taken on; no ending, SIGKILL included, leaves one behind.
#pragma once

#include <sys/types.h>

namespace prog48::file_lock {

enum class Kind { Shared, Exclusive };

// Takes the lock on fd: 0, EWOULDBLOCK when another open file holds it and
// wait is false, EINTR when an interrupt signal (interrupt_signals.h) ended the
// wait, or the errno of flock.
int take(int fd, Kind kind, bool wait);

// The process holding a lock on the file of fd, as /proc/locks tells; 0 when
// it cannot be told.
pid_t holder(int fd);

}  // namespace prog48::file_lock
