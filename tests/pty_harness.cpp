// End-to-end harness: forkpty, a libvterm screen, exit collection.
#include "pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts a child process either on a pseudo-terminal or detached with its outputs captured, and
// reports what it wrote and how it ended. Both ways first build an ExecPlan, then fork, and the
// child finishes in its exec(). In a PtySession the output read from the master passes through
// readOnce and feed into the transcript and the libvterm screen, which the waits then test. The
// session's status_ is set once, when the child is reaped, and guards later waits and signals
// against a pid that is no longer the child's. The remaining functions help tests with terminal
// settings, files and shell commands.
extern char** environ;

namespace prog48 {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so nothing that may change errno should run between the failing call
// and this one.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Whole milliseconds until end, never negative: poll would take a negative timeout as "wait for
// ever". Fractions are dropped, so 0.9 ms left counts as 0 and ends a wait.
int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Everything the child needs, built before fork so the child only makes
// async-signal-safe calls.
struct ExecPlan {
  // The two stores own the text that argv and envp point into. They must not change once the
  // pointers are taken, and a copied plan would point into the other plan's strings, hence the
  // deleted copy operations.
  std::vector<std::string> argStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string dir;
  int in = -1, out = -1, err = -1;  // to dup onto 0, 1, 2; -1 leaves the stream
  std::vector<int> owned;           // opened here, closed by the parent after fork
  int execReport = -1;              // close-on-exec pipe: gets errno if exec fails
  std::vector<std::pair<int, rlim_t>> limits;
  std::vector<int> closedStreams;
  std::optional<std::pair<uid_t, gid_t>> user;

  explicit ExecPlan(const Launch& launch) {
    argStore.push_back(launch.program);
    argStore.insert(argStore.end(), launch.args.begin(), launch.args.end());
    // An inherited variable is left out when the launch sets the same name, so the child doesn't
    // find both. With PATH=/bin inherited and a PATH given in the launch, only the launch's entry
    // gets into envStore.
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      bool overridden = false;
      for (const auto& [key, value] : launch.environment) {
        if (entry.substr(0, entry.find('=')) == key) overridden = true;
      }
      if (!overridden) envStore.emplace_back(entry);
    }
    for (const auto& [key, value] : launch.environment) envStore.push_back(key + "=" + value);
    // Pointers are taken only now, when both stores are full, because a growing vector may move
    // its strings. execve needs the null pointer at the end of each array.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    dir = launch.workingDirectory.string();
    limits = launch.limits;
    closedStreams = launch.closedStreams;
    user = launch.user;

    in = launch.stdinFd;
    // A descriptor from the caller wins, and the path is then not even opened. For the outputs
    // this means that the file is neither created nor emptied.
    if (in < 0 && launch.stdinFrom) in = openOwned(*launch.stdinFrom, O_RDONLY);
    out = launch.stdoutFd;
    if (out < 0 && launch.stdoutTo) out = openOwned(*launch.stdoutTo, O_WRONLY | O_CREAT | O_TRUNC);
    err = launch.stderrFd;
    if (err < 0 && launch.stderrTo) err = openOwned(*launch.stderrTo, O_WRONLY | O_CREAT | O_TRUNC);
  }
  ~ExecPlan() {
    for (int fd : owned) ::close(fd);
  }
  ExecPlan(const ExecPlan&) = delete;
  ExecPlan& operator=(const ExecPlan&) = delete;

  int openOwned(const std::filesystem::path& path, int flags) {
    // Close-on-exec keeps this descriptor out of the program, which gets only the copy that dup2
    // makes on stream 0, 1 or 2.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open " + path.string());
    owned.push_back(fd);
    return fd;
  }

  // In the child: streams, directory, default signal handling, exec.
  [[noreturn]] void exec() const {
    // Dup into high numbers first so a source fd of 0..2 is not clobbered.
    const int src[3] = {in, out, err};
    // Example: with out = 2 and err = 1, a direct dup2(2, 1) would overwrite the source that err
    // still needs. Copies at 10 and 11 are out of reach of the dup2 calls, so the two streams
    // really swap.
    int moved[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
      if (src[i] >= 0) moved[i] = ::fcntl(src[i], F_DUPFD_CLOEXEC, 10);
    }
    for (int i = 0; i < 3; ++i) {
      if (moved[i] >= 0) ::dup2(moved[i], i);  // dup2 clears close-on-exec on the copy
    }
    // After this a relative program path is resolved against the new directory, since execve takes
    // argv[0] as it stands and does not search PATH.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) failExec();
    // The signal mask and ignored signals survive exec, so both are reset here; otherwise the
    // program would inherit whatever the test had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGXFSZ}) {
      ::signal(sig, SIG_DFL);
    }
    // Limits come after the dups, which a low limit on open files would make fail, and before the
    // change of user, since raising a hard limit needs privileges.
    for (const auto& [resource, value] : limits) {
      const rlimit limit{value, value};
      if (::setrlimit(static_cast<__rlimit_resource>(resource), &limit) != 0) failExec();
    }
    // The user id goes last: once root is given up, the process may no longer change its groups.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 || ::setuid(user->first) != 0)) failExec();
    // Closing comes after the redirections, so a stream that is both redirected and listed here
    // ends up closed.
    for (int fd : closedStreams) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    failExec();
  }

  // Call it straight after the failing call, as it sends errno. PtySession turns the report into
  // an exception; runDetached sets no report pipe, so there a failed start shows only as exit
  // status 127. _exit skips the exit handlers and stdio buffers copied from the parent.
  [[noreturn]] void failExec() const {
    const int error = errno;
    if (execReport >= 0) {
      [[maybe_unused]] ssize_t n = ::write(execReport, &error, sizeof error);
    }
    ::_exit(127);
  }
};

// Encodes one code point in one to four bytes: the lead byte tells the length, and each later byte
// carries six bits. Example: 0x20AC takes the third branch and gives E2 (0xE0 | 2), 82 (0x80 |
// 0x02) and AC (0x80 | 0x2C).
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// ---- ExitStatus

ExitStatus ExitStatus::fromWait(int waitStatus) {
  // WEXITSTATUS has a meaning only after WIFEXITED, and WTERMSIG only after WIFSIGNALED. Any other
  // wait status gives the default value: not exited, signal 0.
  if (WIFEXITED(waitStatus)) return exitedWith(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return killedBy(WTERMSIG(waitStatus));
  return {};
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited) return out << "exit status " << status.code;
  return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
}

// ---- ScreenShot

bool ScreenShot::contains(std::string_view text) const { return rowOf(text) >= 0; }

// Each row is searched by itself, so text that wraps onto the next row is not found. An empty text
// matches row 0 if there are any rows.
int ScreenShot::rowOf(std::string_view text) const {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
  }
  return -1;
}

// from must not be negative. Rows past the end of the screen are skipped, and an empty range
// counts as blank.
bool ScreenShot::blank(int from, int to) const {
  for (int r = from; r < to && r < static_cast<int>(rows.size()); ++r) {
    if (!rows[static_cast<std::size_t>(r)].empty()) return false;
  }
  return true;
}

std::string ScreenShot::text() const {
  std::string all;
  for (const auto& row : rows) {
    all += row;
    all += '\n';
  }
  return all;
}

std::ostream& operator<<(std::ostream& out, const ScreenShot& shot) {
  out << "cursor at row " << shot.cursorRow << ", column " << shot.cursorColumn << "\n";
  for (std::size_t r = 0; r < shot.rows.size(); ++r) {
    out << std::setw(2) << r << "|" << shot.rows[r] << "\n";
  }
  return out;
}

// ---- PtySession

PtySession::PtySession(const Launch& launch) {
  ExecPlan plan(launch);
  // The child waits on this pipe until the parent has noted the pty's settings.
  int gate[2];
  // Close-on-exec on both pipes keeps them out of the program, and for execPipe it is also the
  // signal that exec succeeded.
  if (::pipe2(gate, O_CLOEXEC) != 0) fail("pipe2");
  // Closed by a successful exec, so the parent knows when the program runs.
  int execPipe[2];
  if (::pipe2(execPipe, O_CLOEXEC) != 0) fail("pipe2");
  plan.execReport = execPipe[1];
  winsize ws{};
  // The size is passed to forkpty, so the pty has it before the program can ask.
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  ws.ws_col = static_cast<unsigned short>(launch.columns);
  // In the child forkpty has already put the pty on streams 0, 1 and 2; plan.exec() then lays the
  // redirections over it.
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) {
    for (int fd : {gate[0], gate[1], execPipe[0], execPipe[1]}) ::close(fd);
    fail("forkpty");
  }
  if (pid_ == 0) {
    ::close(gate[1]);
    char go = 0;
    // Only an interrupted read is repeated. The child has closed its own write end, so if the
    // parent goes away the read returns 0 instead of blocking for ever.
    while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
    }
    plan.exec();
  }
  ::close(gate[0]);
  ::close(execPipe[1]);
  // Later children must not hold this master, or closing it would hang nobody up.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::tcgetattr(master_, &atStart_);

  const char go = 1;
  // Opens the gate. Settings must be read into atStart_ before this, since the program may change
  // them as soon as it runs.
  [[maybe_unused]] ssize_t n = ::write(gate[1], &go, 1);
  ::close(gate[1]);
  int error = 0;
  ssize_t got;
  // Blocks until exec has closed the child's write end, which reads as 0 bytes, or failExec has
  // sent its errno. The parent had to close its own write end first, or the end of the pipe would
  // never show.
  while ((got = ::read(execPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(execPipe[0]);
  if (got > 0) {
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    ::close(master_);
    // waitpid and close may have changed errno, so the child's value is put back for fail to
    // print. A constructor that throws gets no destructor call, which is why the child is reaped
    // and the master closed by hand here.
    errno = error;
    fail("cannot start " + launch.program);
  }

  // Output waits in the pty's queue until read, so the screen may start now.
  vt_ = vterm_new(launch.rows, launch.columns);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer for as long as vt_ lives, so the session must stay at its address.
  vterm_output_set_callback(vt_, &PtySession::onTerminalReply, this);
  VTermScreen* vs = vterm_obtain_screen(vt_);
  vterm_screen_reset(vs, 1);
  // Written straight to the emulator and not through feed, so the transcript holds only what the
  // child wrote.
  if (!launch.priorScreen.empty()) {
    vterm_input_write(vt_, launch.priorScreen.data(), launch.priorScreen.size());
  }
}

PtySession::~PtySession() {
  // Without a status the child has not been reaped, so pid_ still belongs to it. SIGKILL can't be
  // caught or ignored, so the blocking wait comes to an end.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ws = 0;
    while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (vt_) vterm_free(vt_);
}

void PtySession::onTerminalReply(const char* bytes, std::size_t n, void* self) {
  // Answers to the program's queries (cursor position and the like) go back as input.
  auto* session = static_cast<PtySession*>(self);
  // With the master closed the answer is dropped, because type would throw.
  if (session->master_ >= 0) session->type(std::string_view(bytes, n));
}

std::optional<termios> PtySession::termiosNow() const {
  termios t{};
  if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

// The master is non-blocking, so a write may take only part of the bytes; the loop sends the rest.
void PtySession::type(std::string_view bytes) {
  if (master_ < 0) throw std::runtime_error("typing after the master was closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The input queue is full: let the child read while its output is drained.
      pump(10ms);
      continue;
    }
    fail("write to the pty master");
  }
}

void PtySession::typeSlowly(std::string_view bytes, std::chrono::milliseconds gap) {
  for (const char c : bytes) {
    type(std::string_view(&c, 1));
    // pump returns as soon as output arrives, so the loop below fills up the pause. Without it, a
    // program that echoes quickly would get its keys almost back to back.
    pump(gap);
    const auto end = Clock::now() + gap;
    while (remainingMs(end) > 0) pump(std::chrono::milliseconds(remainingMs(end)));
  }
}

void PtySession::typeLoneEsc(std::chrono::milliseconds gap) { typeSlowly("\x1b", gap); }

// The transcript keeps the raw bytes and the emulator what they draw, so both always cover the
// same output.
void PtySession::feed(const char* bytes, std::size_t n) {
  transcript_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
}

// Waits up to timeoutMs for output, then reads until the queue is empty. True means only that more
// may come, not that anything was read. Once the output has ended it returns at once without
// waiting, so a loop that goes on regardless needs a pause of its own.
bool PtySession::readOnce(int timeoutMs) {
  if (outputEnded_ || master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0) return true;  // nothing yet (or EINTR)
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // EIO (or 0): every slave descriptor is closed and the queue is empty.
    outputEnded_ = true;
    return false;
  }
}

void PtySession::pump(std::chrono::milliseconds wait) { readOnce(static_cast<int>(wait.count())); }

ScreenShot PtySession::screen() {
  pump();
  ScreenShot shot;
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  VTermScreen* vs = vterm_obtain_screen(vt_);
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
      // libvterm reports 0 for a cell never written and -1 for the right half of a wide character.
      // Both become a space, so that later text keeps its place.
      if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
        row.push_back(' ');
      } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendUtf8(row, cell.chars[i]);
        // Skips the cells a wide character covers: with width 2 at column 4, c becomes 5 and the
        // loop goes on at 6. Offsets in the row string therefore need not equal screen columns.
        if (cell.width > 1) c += cell.width - 1;
      }
    }
    // In a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    shot.rows.push_back(std::move(row));
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  shot.cursorRow = pos.row;
  shot.cursorColumn = pos.col;
  return shot;
}

// The condition is tested before the deadline, so even a deadline of 0 gets one test.
bool PtySession::waitForScreen(const std::function<bool(const ScreenShot&)>& condition,
                               std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (condition(screen())) return true;
    if (remainingMs(end) == 0) return false;
    // The read that finds the end of the output may also have fed the last bytes, so the condition
    // gets a final test.
    if (!readOnce(std::min(remainingMs(end), 50))) return condition(screen());
  }
}

bool PtySession::waitFor(std::string_view text, std::chrono::milliseconds deadline) {
  const std::string wanted(text);
  return waitForScreen([&](const ScreenShot& s) { return s.contains(wanted); }, deadline);
}

bool PtySession::waitForTranscript(const std::function<bool(const std::string&)>& condition,
                                   std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Takes in waiting output before the test; waitForScreen gets the same from screen().
    pump();
    if (condition(transcript_)) return true;
    if (remainingMs(end) == 0) return false;
    if (!readOnce(std::min(remainingMs(end), 50))) return condition(transcript_);
  }
}

std::optional<ExitStatus> PtySession::waitExit(std::chrono::milliseconds deadline) {
  // A child can be reaped only once, so later calls return the stored status.
  if (status_) return status_;
  const auto end = Clock::now() + deadline;
  for (;;) {
    int ws = 0;
    const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
    if (r == pid_) {
      status_ = ExitStatus::fromWait(ws);
      break;
    }
    if (r < 0 && errno != EINTR) fail("waitpid");
    if (remainingMs(end) == 0) return std::nullopt;
    // Keep reading so a child blocked on a full output queue can go on.
    if (!readOnce(std::min(remainingMs(end), 20))) {
      // Once the output has ended readOnce no longer waits; the 5 ms nap keeps this loop from
      // spinning until the child exits.
      const timespec nap{0, 5'000'000};
      ::nanosleep(&nap, nullptr);
    }
  }
  // Drain what the child wrote before it ended: until the queue reports its
  // end, or stays quiet for a while.
  const auto drainEnd = Clock::now() + 2s;
  while (remainingMs(drainEnd) > 0) {
    const std::size_t before = transcript_.size();
    if (!readOnce(100) || transcript_.size() == before) break;
  }
  return status_;
}

void PtySession::sendSignal(int sig) {
  // A reaped child's pid may be given to another process, so nothing is sent then. Before reaping,
  // the pid stays reserved even if the child has ended.
  if (!status_ && ::kill(pid_, sig) != 0) fail("kill");
}

std::optional<ExitStatus> PtySession::waitExitUndrained(std::chrono::milliseconds deadline) {
  if (status_) return status_;
  const auto end = Clock::now() + deadline;
  for (;;) {
    int wstatus = 0;
    const pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
    if (r == pid_) {
      status_ = ExitStatus::fromWait(wstatus);
      return status_;
    }
    if (Clock::now() >= end) return std::nullopt;
    // Sleeps instead of calling readOnce, so a full output queue stays full while the child tries
    // to end.
    std::this_thread::sleep_for(5ms);
  }
}

void PtySession::closeMaster() {
  if (master_ < 0) return;
  // Takes in what is already queued, since closing the master would lose it for the emulator and
  // the transcript.
  pump();
  ::close(master_);
  master_ = -1;
  // Makes readOnce return false from now on, so the waits give their verdict on the last screen at
  // once.
  outputEnded_ = true;
}

// ---- runDetached

std::optional<DetachedResult> runDetached(const Launch& launch, std::chrono::milliseconds deadline) {
  ExecPlan plan(launch);
  if (plan.in < 0) plan.in = plan.openOwned("/dev/null", O_RDONLY);
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (plan.out < 0) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe2");
    plan.out = outPipe[1];
    // Listed as owned so that the parent closes its copy after the fork. A write end left open
    // there would keep the pipe from ever reporting its end.
    plan.owned.push_back(outPipe[1]);
  }
  if (plan.err < 0) {
    if (::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe2");
    plan.err = errPipe[1];
    plan.owned.push_back(errPipe[1]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::setsid();  // a new session has no controlling terminal
    plan.exec();
  }
  for (int fd : plan.owned) ::close(fd);
  // Emptied so that the plan's destructor does not close the same numbers again, which may by then
  // belong to other files.
  plan.owned.clear();

  DetachedResult result;
  const auto end = Clock::now() + deadline;
  // A redirected output has no pipe, so its reader stays -1 and is passed over below.
  int readers[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  bool timedOut = false;
  for (;;) {
    pollfd p[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (readers[i] >= 0) {
        p[n] = {readers[i], POLLIN, 0};
        // Links a poll entry to its stream: with only stderr captured, p[0] is the stderr pipe and
        // which[0] is 1, so its bytes go to result.err.
        which[n++] = i;
      }
    }
    // Both pipes have ended, or there were none to read.
    if (n == 0) break;
    if (remainingMs(end) == 0) {
      timedOut = true;
      break;
    }
    if (::poll(p, static_cast<nfds_t>(n), std::min(remainingMs(end), 100)) <= 0) continue;
    for (int k = 0; k < n; ++k) {
      // A hang-up may come without POLLIN; it must still be read, as the read returning 0 is what
      // closes this reader.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(p[k].fd);
        readers[which[k]] = -1;
      }
    }
  }
  for (int fd : readers) {
    if (fd >= 0) ::close(fd);
  }
  int ws = 0;
  // The end of the outputs isn't the end of the child, which may close them and run on, so it is
  // still awaited until the deadline.
  for (;;) {
    const pid_t r = ::waitpid(pid, &ws, WNOHANG);
    if (r == pid) break;
    // Tested after waitpid, so a child that ended by itself still gives a result even if something
    // else kept its pipes open past the deadline.
    if (timedOut || remainingMs(end) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      return std::nullopt;
    }
    const timespec nap{0, 5'000'000};
    ::nanosleep(&nap, nullptr);
  }
  result.status = ExitStatus::fromWait(ws);
  return result;
}

// ---- terminal settings

bool sameTerminalSettings(const termios& a, const termios& b) {
  // Compares field by field, as padding bytes in the struct could differ between equal settings.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_line == b.c_line && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describeTerminalSettings(const termios& t) {
  std::ostringstream out;
  out << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag << " lflag=" << t.c_lflag
      << " cc=";
  // cc_t is a character type, so without the conversion the stream would print raw control
  // characters instead of numbers.
  for (std::size_t i = 0; i < NCCS; ++i) out << (i ? "," : "") << unsigned(t.c_cc[i]);
  out << std::dec << " ispeed=" << cfgetispeed(&t) << " ospeed=" << cfgetospeed(&t);
  return out.str();
}

// ---- files

DetachedResult runToEnd(const Launch& launch, std::chrono::milliseconds deadline) {
  auto result = runDetached(launch, deadline);
  if (!result) throw std::runtime_error(std::filesystem::path(launch.program).filename().string() + " did not end");
  return *result;
}

std::string copyOfProgram(const std::string& program, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  // Set explicitly because the umask may have cut the permissions at creation. The folder above is
  // left as it is, so the other user must already be able to pass through it.
  fs::permissions(bin, fs::perms(0755));
  const fs::path copy = bin / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  return copy.string();
}

// The address must fit in 16 bits and the length in 8. The checksum makes all bytes of the record
// sum to 0 modulo 256; the type byte 00 adds nothing. Example: bytes 01 02 at 0x0100 sum to 2 + 1
// + 0 + 1 + 2 = 6, and -6 & 0xFF is FA, giving ":020100000102FA".
std::string hexDataRecord(int address, std::string_view bytes) {
  char text[16];
  int sum = int(bytes.size()) + (address >> 8) + (address & 0xFF);
  std::snprintf(text, sizeof text, ":%02X%04X00", unsigned(bytes.size()), unsigned(address));
  std::string line = text;
  for (const char c : bytes) {
    // Through unsigned char first: a negative char would otherwise widen to FFFFFF80 instead of
    // 80.
    std::snprintf(text, sizeof text, "%02X", unsigned(static_cast<unsigned char>(c)));
    line += text;
    sum += static_cast<unsigned char>(c);
  }
  std::snprintf(text, sizeof text, "%02X\n", unsigned(-sum & 0xFF));
  return line + text;
}

std::string shellOutput(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "(" + command + " failed: cannot run it)";
  std::string text;
  char buffer[4096];
  // Reads to the end before pclose, which waits for the command; a command with much output would
  // otherwise block on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  return status == 0 ? text : "(" + command + " failed: " + text + ")";
}

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream all;
  // An empty file sets the fail bit on the string stream, not on the file, and the result is
  // simply an empty string.
  all << in.rdbuf();
  return all.str();
}

void writeFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, and write then does nothing, so this check
  // catches that case too.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace prog48
