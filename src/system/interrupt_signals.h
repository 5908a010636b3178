// The interrupt signals (SIGINT from Ctrl-C, SIGTERM, SIGHUP, and every other
// catchable signal whose default would end the process): their handler only
// raises one flag and wakes whoever waits on wakeFd(), so no signal ever cuts
// the program off inside a nibble cycle or a programming pulse, and every
// ending gives the terminal back. SIGXFSZ and SIGPIPE are ignored, so a write
// past the file-size limit or into a closed pipe fails (EFBIG, EPIPE) instead
// of ending the process. The flag remembers the first signal that raised it,
// so a command can end as that signal would have ended it (endByCaughtSignal).
//
// The state is process-wide: one flag, one wake-up pipe, one set of handlers
// for the whole process, shared by the terminal and the port's claim.
#pragma once

#include <csignal>

namespace prog48::interrupt_signals {

// The signals that act as the interrupt key (SIGRTMIN to SIGRTMAX too).
inline constexpr int SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGPWR,  SIGIO,  SIGXCPU, SIGSTKFLT, SIGSYS,  SIGTRAP};

// Installs the flag-only handlers (no SA_RESTART, so a blocked call returns
// with EINTR) and makes the wake-up pipe. Safe to call more than once.
void install();
bool raised();
// The first signal that raised the flag since it was last lowered; 0 when
// none did (the program raised it itself).
int caught();
// Raises the flag from the program itself (a terminal that hung up).
void raise();
// Lowers the flag, forgets the signal and empties the wake-up pipe.
void clear();

// Ends the process as sig's default action would (a shell shows 128 + sig),
// with the default action restored and the signal unblocked; a signal whose
// default dumps core ends with exit(128 + sig) instead, leaving no core file.
[[noreturn]] void endBy(int sig);
// endBy(caught()); exit(129), as a hang-up's, when the flag rose without a
// signal (a terminal that hung up). Call once the port and the terminal are
// given back and everything the run leaves is written.
[[noreturn]] void endByCaughtSignal();
// Readable while a raise has not been cleared; -1 when install() made no pipe.
int wakeFd();

// Waits until fd is ready for events (or reports an error or hang-up) or the
// flag is raised. True when fd is ready, also when both are; false when the
// flag rose while fd was not. A stale wake-up is cleared and waited past.
bool waitReady(int fd, short events);

// Waits ms milliseconds, for what cannot be waited on (a lock, a FIFO's
// reader) between two tries; false, at once, when the flag rises or the
// wake-up pipe is readable.
bool pauseMs(int ms);

}  // namespace prog48::interrupt_signals
