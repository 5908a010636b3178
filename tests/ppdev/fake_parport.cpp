// FakeParport: a low-level FUSE file system with one file per device, served by
// a thread of the test process that also owns the simulated adapter.
#define FUSE_USE_VERSION 35
#include "fake_parport.h"

#include <fuse_lowlevel.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/adapter_port.h"

namespace prog48::test {

namespace {

constexpr fuse_ino_t ROOT = FUSE_ROOT_ID;

FakeParport& self(fuse_req_t req) { return *static_cast<FakeParport*>(fuse_req_userdata(req)); }

// Device inodes follow the root: ROOT + 1 + index.
int deviceIndex(FakeParport& fake, fuse_ino_t ino) {
  const long i = static_cast<long>(ino) - static_cast<long>(ROOT) - 1;
  return i >= 0 && i < static_cast<long>(fake.devices().size()) ? static_cast<int>(i) : -1;
}

struct stat attrOf(FakeParport& fake, fuse_ino_t ino) {
  struct stat st {};
  st.st_ino = ino;
  if (ino == ROOT) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
  } else {
    // A plain file: a character-device node would lead the kernel to a real driver.
    st.st_mode = S_IFREG | 0660;
    st.st_nlink = 1;
    const group* lp = ::getgrnam("lp");
    st.st_gid = lp ? lp->gr_gid : 0;
  }
  (void)fake;
  return st;
}

void doLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  FakeParport& fake = self(req);
  const int ino = parent == ROOT ? fake.inodeOf(name) : -1;
  if (ino < 0) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param e{};
  e.ino = static_cast<fuse_ino_t>(ino);
  e.attr = attrOf(fake, e.ino);
  fuse_reply_entry(req, &e);
}

void doGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  FakeParport& fake = self(req);
  if (ino != ROOT && deviceIndex(fake, ino) < 0) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = attrOf(fake, ino);
  fuse_reply_attr(req, &st, 0);
}

void doOpen(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { self(req).onOpen(req, fi); }

void doRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) { self(req).onRelease(req); }

void doFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

// access(2) answers as an open would, so a listing that asks sees the same refusal.
void doAccess(fuse_req_t req, fuse_ino_t ino, int) {
  FakeParport& fake = self(req);
  fuse_reply_err(req, ino == ROOT ? 0 : fake.openError());
}

void doIoctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*, fuse_file_info*, unsigned flags, const void* in,
             size_t inSize, size_t) {
  if (flags & FUSE_IOCTL_COMPAT) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  self(req).onIoctl(req, cmd, in, inSize);
}

void interruptTrampoline(fuse_req_t req, void* data) { static_cast<FakeParport*>(data)->onInterrupt(req); }

const fuse_lowlevel_ops OPS = [] {
  fuse_lowlevel_ops ops{};
  ops.lookup = doLookup;
  ops.getattr = doGetattr;
  ops.open = doOpen;
  ops.release = doRelease;
  ops.flush = doFlush;
  ops.access = doAccess;
  ops.ioctl = doIoctl;
  return ops;
}();

}  // namespace

FakeParport::FakeParport(std::vector<std::string> devices) : devices_(std::move(devices)), sim_(clock_) {}

FakeParport::~FakeParport() { unmount(); }

int FakeParport::inodeOf(const std::string& name) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i] == name) return static_cast<int>(ROOT + 1 + i);
  }
  return -1;
}

bool FakeParport::mount(const std::string& dir, std::string& why, bool otherUsers) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why = std::string("/dev/fuse: ") + std::strerror(errno);
    return false;
  }
  // auto_unmount: fusermount3 watches the session and unmounts even if this process is killed.
  char arg0[] = "fake-parport";
  char arg1[] = "-o";
  // Other users, where asked, reach it by the modes it gives (as a device node's are checked).
  char arg2[] = "auto_unmount";
  char shared[] = "auto_unmount,allow_other,default_permissions";
  char* argv[] = {arg0, arg1, otherUsers ? shared : arg2, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  session_ = fuse_session_new(&args, &OPS, sizeof OPS, this);
  fuse_opt_free_args(&args);
  if (!session_) {
    why = "fuse_session_new failed";
    return false;
  }
  // The mount helper's watchdog keeps the standard error it was started with and
  // complains there after our own unmount; it gets a scratch file instead, which
  // also catches libfuse's reason when the mount fails.
  FILE* scratch = std::tmpfile();
  const int savedErr = ::dup(STDERR_FILENO);
  if (scratch) ::dup2(::fileno(scratch), STDERR_FILENO);
  const int mounted = fuse_session_mount(session_, dir.c_str());
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  std::string said;
  if (scratch) {
    std::rewind(scratch);
    char line[256];
    while (std::fgets(line, sizeof line, scratch)) said += line;
    std::fclose(scratch);
  }
  if (mounted != 0) {
    fuse_session_destroy(session_);
    session_ = nullptr;
    why = "cannot mount a FUSE file system on " + dir + (said.empty() ? "" : ": " + said);
    return false;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  mounted_ = true;
  server_ = std::thread([this] { serve(); });
  return true;
}

void FakeParport::unmount() {
  if (!mounted_) return;
  mounted_ = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
  server_.join();
  fuse_session_unmount(session_);
  fuse_session_destroy(session_);
  session_ = nullptr;
  ::close(stopFd_);
  stopFd_ = -1;
}

void FakeParport::serve() {
  fuse_buf buf{};
  const int fuseFd = fuse_session_fd(session_);
  for (;;) {
    pollfd fds[2] = {{fuseFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      const int r = fuse_session_receive_buf(session_, &buf);
      if (r == -EINTR || r == -EAGAIN) continue;
      if (r <= 0) break;
      fuse_session_process_buf(session_, &buf);
      // A waiting claim is answered here, never inside libfuse's interrupt callback.
      if (waitingClaim_ && waitingInterrupted_) {
        fuse_reply_err(waitingClaim_, EINTR);
        waitingClaim_ = nullptr;
        claimWaiting_ = false;
        log({DeviceEvent::Ioctl, PPCLAIM, 0, EINTR});
      }
    } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      break;
    }
  }
  if (waitingClaim_) fuse_reply_err(waitingClaim_, EINTR);
  waitingClaim_ = nullptr;
  std::free(buf.mem);
}

void FakeParport::setFaults(const Faults& faults) {
  std::lock_guard<std::mutex> g(mutex_);
  faults_ = faults;
}

void FakeParport::log(DeviceEvent e) {
  std::lock_guard<std::mutex> g(mutex_);
  events_.push_back(e);
}

std::vector<DeviceEvent> FakeParport::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  return events_;
}

bool FakeParport::waitFor(const std::function<bool(const std::vector<DeviceEvent>&)>& done,
                          std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done(events())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int FakeParport::accessesOutsideClaim() const {
  std::lock_guard<std::mutex> g(mutex_);
  return outsideClaim_;
}

int FakeParport::openError() const {
  std::lock_guard<std::mutex> g(mutex_);
  return faults_.openError;
}

void FakeParport::onOpen(fuse_req* req, void* fiVoid) {
  auto* fi = static_cast<fuse_file_info*>(fiVoid);
  int error;
  {
    std::lock_guard<std::mutex> g(mutex_);
    error = faults_.openError;
    events_.push_back({DeviceEvent::Open, 0, 0, error});
  }
  if (error) {
    fuse_reply_err(req, error);
    return;
  }
  fi->direct_io = 1;
  fi->nonseekable = 1;
  fuse_reply_open(req, fi);
}

void FakeParport::onRelease(fuse_req* req) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back({DeviceEvent::Release, 0, 0, 0});
    // Closing the device gives the claim back, as ppdev does.
    claimed_ = false;
    exclusive_ = false;
    direction_ = -1;
  }
  fuse_reply_err(req, 0);
}

void FakeParport::onInterrupt(fuse_req* req) {
  if (req == waitingClaim_) waitingInterrupted_ = true;
}

void FakeParport::onIoctl(fuse_req* req, unsigned cmd, const void* in, std::size_t inSize) {
  std::uint8_t byte = inSize >= 1 ? *static_cast<const std::uint8_t*>(in) : 0;
  int error = 0;
  bool wait = false;
  std::uint8_t out = 0;
  bool hasOut = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    const bool ready = claimed_ && direction_ == 0;
    if (cmd == PPWDATA || cmd == PPWCONTROL || cmd == PPRSTATUS) error = faults_.dataError;
    switch (error ? 0u : cmd) {
      case 0:
        break;
      case PPEXCL:
        error = faults_.exclError;
        if (!error) exclusive_ = true;
        break;
      case PPCLAIM:
        error = faults_.claimError;
        wait = !error && faults_.claimWaits;
        if (!error && !wait) claimed_ = true;
        break;
      case PPRELEASE:
        if (!claimed_) error = EINVAL;
        claimed_ = false;
        break;
      case PPDATADIR: {
        int direction = 0;
        if (inSize >= sizeof direction) std::memcpy(&direction, in, sizeof direction);
        byte = static_cast<std::uint8_t>(direction);
        if (!claimed_)
          error = EINVAL;
        else
          direction_ = direction;
        break;
      }
      case PPWDATA:
        if (!ready) ++outsideClaim_;
        data_ = byte;
        sim_.write(PortRegister::Data, byte);
        break;
      case PPWCONTROL:
        if (!ready) ++outsideClaim_;
        control_ = byte;
        sim_.write(PortRegister::Control, byte);
        break;
      case PPRDATA:
        out = byte = data_;  // forward mode: the lines carry what was written
        hasOut = true;
        break;
      case PPRCONTROL:
        out = byte = control_;
        hasOut = true;
        break;
      case PPRSTATUS:
        if (!ready) ++outsideClaim_;
        out = byte = sim_.read(PortRegister::Status);
        hasOut = true;
        break;
      default:
        error = ENOTTY;
        break;
    }
    if (!wait) events_.push_back({DeviceEvent::Ioctl, cmd, byte, error});
  }
  if (wait) {
    waitingClaim_ = req;
    waitingInterrupted_ = false;
    claimWaiting_ = true;
    fuse_req_interrupt_func(req, interruptTrampoline, this);
    return;
  }
  if (error) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_ioctl(req, 0, hasOut ? &out : nullptr, hasOut ? 1 : 0);
  }
}

}  // namespace prog48::test
