// End-to-end harness: runs a built program on a pseudo-terminal, types keys
// into it, renders what it draws through a real terminal emulator (libvterm)
// and collects its exit status. Also runs a program with no controlling
// terminal at all. Single-threaded; one PtySession per child.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

struct VTerm;

namespace prog48 {

using namespace std::chrono_literals;

// Waits are for the program to get somewhere, not timing checks: the deadline
// only has to be long enough for a loaded sanitizer build on a busy CI host.
inline constexpr std::chrono::milliseconds DEFAULT_DEADLINE = 60s;

// How a child ended.
struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // exit status when exited
  int signal = 0;       // the signal otherwise

  static ExitStatus fromWait(int waitStatus);
  static ExitStatus exitedWith(int code) { return {true, code, 0}; }
  static ExitStatus killedBy(int sig) { return {false, -1, sig}; }
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// What to start and how.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path workingDirectory;  // empty: the test's own

  // Redirections; without them the stream is the pty (for runDetached:
  // standard input from /dev/null, the outputs captured).
  std::optional<std::filesystem::path> stdinFrom;  // opened read-only
  std::optional<std::filesystem::path> stdoutTo;   // created or emptied, write-only
  std::optional<std::filesystem::path> stderrTo;   // likewise
  // A descriptor of the caller's (a pipe end, /dev/full...) duplicated onto the
  // stream in the child; the caller keeps and closes its own copy. Wins over
  // the path when both are given.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;

  std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
  // Standard streams (0, 1, 2) closed in the child, as a shell's <&- >&- 2>&- do.
  std::vector<int> closedStreams;
  // Run as this user and group (the test runs as root), with no supplementary groups.
  std::optional<std::pair<uid_t, gid_t>> user;
  // Resource limits set in the child before exec (resource, soft and hard value).
  std::vector<std::pair<int, rlim_t>> limits;

  int rows = 25;
  int columns = 80;
  // Bytes the terminal showed before the program started (fed to the emulator
  // only), so a test can see whether the program cleared the screen.
  std::string priorScreen;
};

// The emulated screen at one moment.
struct ScreenShot {
  std::vector<std::string> rows;  // UTF-8, trailing blanks dropped
  int cursorRow = 0;
  int cursorColumn = 0;

  bool contains(std::string_view text) const;  // within one row
  // The first row holding text, or -1.
  int rowOf(std::string_view text) const;
  // Rows from..to-1 are all empty.
  bool blank(int from, int to) const;
  std::string text() const;  // rows joined with '\n', for failure messages
};
std::ostream& operator<<(std::ostream& out, const ScreenShot& shot);

// One child on a pty whose master this object owns. The child is a session
// leader with the pty as its controlling terminal, so a 0x03 typed with ISIG
// on raises SIGINT in it, and closing the master hangs it up.
class PtySession {
 public:
  // Starts the child and returns once the program runs (its exec is done);
  // throws std::runtime_error when it cannot be started.
  explicit PtySession(const Launch& launch);
  ~PtySession();  // a child still running is killed (SIGKILL) and reaped
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }
  int masterFd() const { return master_; }  // -1 after closeMaster

  // The pty's settings as the child found them at exec.
  const termios& termiosAtStart() const { return atStart_; }
  // The pty's settings now (tcgetattr on the master gives the slave's); works
  // after the child ended as long as the master is open.
  std::optional<termios> termiosNow() const;

  // Writes the bytes to the master, all at once.
  void type(std::string_view bytes);
  // One byte at a time with a pause after each: for keys that must arrive as
  // separate reads.
  void typeSlowly(std::string_view bytes, std::chrono::milliseconds gap = 20ms);
  // A lone Esc, then a pause longer than the gap by which the program tells it
  // from the start of an escape sequence.
  void typeLoneEsc(std::chrono::milliseconds gap = 200ms);

  // Feeds whatever output is there (waiting up to `wait` for the first byte)
  // into the emulator.
  void pump(std::chrono::milliseconds wait = 0ms);

  ScreenShot screen();  // pumps first
  // Every byte read from the master so far.
  const std::string& transcript() const { return transcript_; }

  // Wait until the condition holds on the screen (or on the transcript), the
  // deadline passes or the child's output has ended. True when it held.
  bool waitFor(std::string_view text, std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  bool waitForScreen(const std::function<bool(const ScreenShot&)>& condition,
                     std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  bool waitForTranscript(const std::function<bool(const std::string&)>& condition,
                         std::chrono::milliseconds deadline = DEFAULT_DEADLINE);

  // Reaps the child, pumping its output meanwhile and draining the rest after.
  // Nothing when the deadline passed first (the child is left running).
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  // The status once reaped.
  std::optional<ExitStatus> exitStatus() const { return status_; }

  void sendSignal(int sig);
  // Reaps the child without reading its output (a terminal nobody drains):
  // nothing when it has not ended by the deadline.
  std::optional<ExitStatus> waitExitUndrained(std::chrono::milliseconds deadline);
  // Closes the master: the child's terminal hangs up. The emulator keeps the
  // last screen.
  void closeMaster();

 private:
  void feed(const char* bytes, std::size_t n);
  bool readOnce(int timeoutMs);  // false once the output has ended
  static void onTerminalReply(const char* bytes, std::size_t n, void* self);

  pid_t pid_ = -1;
  int master_ = -1;
  termios atStart_{};
  VTerm* vt_ = nullptr;
  std::string transcript_;
  bool outputEnded_ = false;
  std::optional<ExitStatus> status_;
};

// A child with no controlling terminal: forked, setsid(), then exec'd; the
// outputs not redirected are captured.
struct DetachedResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
// Nothing when the deadline passed (the child is then killed).
std::optional<DetachedResult> runDetached(const Launch& launch, std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
// runDetached for a run that must end: throws, naming the program, when it does not by the deadline.
DetachedResult runToEnd(const Launch& launch, std::chrono::milliseconds deadline = DEFAULT_DEADLINE);

// Every field the line discipline acts on is equal.
bool sameTerminalSettings(const termios& a, const termios& b);
std::string describeTerminalSettings(const termios& t);

std::string readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);

// A copy of program in folder/bin, for a run as another user, who may not
// reach the build's own folder (a clone under a private temporary folder).
std::string copyOfProgram(const std::string& program, const std::filesystem::path& folder);

// One Intel HEX data record (type 00) of bytes at address, with its checksum and a new line.
std::string hexDataRecord(int address, std::string_view bytes);

// What a shell command wrote to its standard output and error, or
// "(COMMAND failed: ...)" when it could not run or ended with another status than 0.
std::string shellOutput(const std::string& command);

}  // namespace prog48
