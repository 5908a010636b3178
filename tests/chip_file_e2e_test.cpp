// prog48-sim's chip file as a chip in a socket: one run at a time holds it,
// every change is in the file when it happens (SIGKILL loses nothing that was
// programmed), and a file that cannot be the chip is refused before anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "system/exit_status.h"
#include "pty_harness.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Socket {
  Launch launch(std::vector<std::string> args) const {
    Launch l;
    l.program = PROG48_SIM_PATH;
    l.args = std::move(args);
    l.workingDirectory = dir.path();
    l.stdinFrom = "/dev/null";
    return l;
  }
  DetachedResult run(std::vector<std::string> args) const { return run(launch(std::move(args))); }
  static DetachedResult run(const Launch& l) {
    return runToEnd(l, 60s);
  }
  // A write running in the background on a pseudo-terminal, its standard error in a file.
  std::unique_ptr<PtySession> start(std::vector<std::string> args, const std::string& err) const {
    Launch l = launch(std::move(args));
    l.stderrTo = dir / err;
    return std::make_unique<PtySession>(l);
  }
  // Until the chip file holds a programmed location (the run is under way).
  bool programming(const std::string& chip) const {
    for (int i = 0; i < 300; ++i) {
      const std::string bytes = fs::exists(dir / chip) ? readFileBytes(dir / chip) : "";
      if (bytes.find_first_not_of('\0') != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string bytes(int n, int first) const {
    std::string b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(first + i));
    return b;
  }
  TempDir dir{"prog48-socket"};
};

std::optional<std::pair<uid_t, gid_t>> nobody() {
  const passwd* p = ::getpwnam("nobody");
  if (::geteuid() != 0 || !p) return std::nullopt;
  return std::make_pair(p->pw_uid, p->pw_gid);
}

// A second run on a held chip file ends at once with 75 and names the holder;
// with --wait it waits, and both runs' programming is kept.
TEST(ChipFile, OneRunAtATimeAndWaitKeepsBoth) {
  Socket s;
  writeFileBytes(s.dir / "lo.bin", s.bytes(20, 1));
  writeFileBytes(s.dir / "hi.bin", s.bytes(10, 0xC1));
  auto first = s.start({"write", "lo.bin", "--chip-file", "c.bin"}, "first");
  ASSERT_TRUE(s.programming("c.bin"));
  auto r = s.run({"write", "hi.bin", "--start", "0x100", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BUSY)) << r.err;
  EXPECT_NE(r.err.find("chip file c.bin is in use by another run (process " + std::to_string(first->pid()) + ")"),
            std::string::npos)
      << r.err;
  r = s.run({"verify", "lo.bin", "--chip-file", "c.bin"});  // reading waits for no half-written chip either
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BUSY)) << r.err;
  r = s.run({"write", "hi.bin", "--start", "0x100", "--chip-file", "c.bin", "--wait"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(first->waitExit(60s), ExitStatus::exitedWith(0)) << readFileBytes(s.dir / "first");
  r = s.run({"verify", "lo.bin", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = s.run({"verify", "hi.bin", "--start", "0x100", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
}

// An open menu holds its chip file: a command is refused; and a menu's W is in
// the file before the menu ends.
TEST(ChipFile, AMenuHoldsItsChipAndItsProgrammingIsInTheFileAtOnce) {
  Socket s;
  writeFileBytes(s.dir / "fw.bin", s.bytes(4, 0x10));
  Launch l = s.launch({"--chip-file", "c.bin"});
  l.stdinFrom.reset();
  PtySession menu(l);
  ASSERT_TRUE(menu.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << menu.screen();
  auto r = s.run({"blank", "--chip-file", "c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_BUSY)) << r.err;
  menu.type("W\r");
  ASSERT_TRUE(menu.waitFor("starting addres")) << menu.screen();
  menu.type("$20\r");
  ASSERT_TRUE(menu.waitFor("filename")) << menu.screen();
  menu.type("fw.bin\r");
  ASSERT_TRUE(menu.waitForTranscript([](const std::string& t) { return t.find("<Q>uit") != t.rfind("<Q>uit"); }));
  ASSERT_TRUE(menu.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << menu.screen();
  // SIGKILL: no ending runs, yet every byte W programmed is in the file.
  menu.sendSignal(SIGKILL);
  EXPECT_EQ(menu.waitExit(), ExitStatus::killedBy(SIGKILL));
  EXPECT_EQ(readFileBytes(s.dir / "c.bin").substr(0x20, 4), s.bytes(4, 0x10));
}

// SIGKILL in the middle of a write: the file holds exactly what the chip
// took, a programmed prefix of the image and erased locations after it.
TEST(ChipFile, SigkillMidWriteKeepsExactlyWhatWasProgrammed) {
  Socket s;
  const std::string image = s.bytes(30, 0xA1);
  writeFileBytes(s.dir / "fw.bin", image);
  auto run = s.start({"write", "fw.bin", "--chip-file", "c.bin"}, "err");
  ASSERT_TRUE(s.programming("c.bin"));
  std::this_thread::sleep_for(1s);
  run->sendSignal(SIGKILL);
  EXPECT_EQ(run->waitExit(), ExitStatus::killedBy(SIGKILL));
  const std::string chip = readFileBytes(s.dir / "c.bin");
  ASSERT_EQ(chip.size(), 2048u);
  std::size_t programmed = 0;
  while (programmed < image.size() && chip[programmed] == image[programmed]) ++programmed;
  EXPECT_GE(programmed, 5u);  // about ten locations a second
  EXPECT_LT(programmed, image.size());
  EXPECT_EQ(chip.find_first_not_of('\0', programmed), std::string::npos) << "past " << programmed;
}

// Through a symbolic link the target is the chip.
TEST(ChipFile, ThroughASymbolicLinkTheTargetIsTheChip) {
  Socket s;
  writeFileBytes(s.dir / "fw.bin", s.bytes(2, 7));
  writeFileBytes(s.dir / "real.bin", std::string(2048, '\0'));
  fs::create_symlink("real.bin", s.dir / "link.bin");
  const auto r = s.run({"write", "fw.bin", "--chip-file", "link.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_TRUE(fs::is_symlink(s.dir / "link.bin"));
  EXPECT_EQ(readFileBytes(s.dir / "real.bin").substr(0, 3), s.bytes(2, 7) + std::string(1, '\0'));
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ChipFileRefusal : public ::testing::TestWithParam<Refusal> {};

// What cannot be the chip is refused before the chip is touched.
TEST_P(ChipFileRefusal, BeforeAnything) {
  Socket s;
  ASSERT_EQ(::mkfifo((s.dir / "fifo").c_str(), 0600), 0);
  writeFileBytes(s.dir / "fw.bin", "\x01");
  const auto r = s.run(GetParam().args);
  EXPECT_EQ(r.status, ExitStatus::exitedWith(GetParam().status)) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipFileRefusal,
    ::testing::Values(Refusal{"AFifo", {"blank", "--chip-file", "fifo"}, EXIT_BAD_IMAGE, "chip file fifo is not a regular file"},
                      Refusal{"AFifoToWrite", {"write", "fw.bin", "--chip-file", "fifo"}, EXIT_BAD_IMAGE,
                              "chip file fifo is not a regular file"},
                      Refusal{"DevZero", {"blank", "--chip-file", "/dev/zero"}, EXIT_BAD_IMAGE,
                              "chip file /dev/zero is not a regular file"},
                      Refusal{"StandardStreams", {"blank", "--chip-file", "-"}, EXIT_USAGE,
                              "--chip-file -: the chip file is a file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's rights, as an ordinary user: a read-only chip file can be read
// but not programmed; a read-only folder is no obstacle, since nothing is
// replaced; a folder the user cannot search is no erased chip.
TEST(ChipFile, RightsOfTheUser) {
  const auto user = nobody();
  if (!user) GTEST_SKIP() << "needs root and the user nobody";
  Socket s;
  ::chmod(s.dir.path().c_str(), 0777);
  writeFileBytes(s.dir / "fw.bin", "\x01\x02");
  const std::string program = copyOfProgram(PROG48_SIM_PATH, s.dir.path());
  const auto as = [&](std::vector<std::string> args) {
    Launch l = s.launch(std::move(args));
    l.program = program;
    l.user = user;
    return Socket::run(l);
  };
  writeFileBytes(s.dir / "ro.bin", std::string(2048, '\0'));
  ::chown((s.dir / "ro.bin").c_str(), user->first, user->second);
  ::chmod((s.dir / "ro.bin").c_str(), 0444);
  auto r = as({"write", "fw.bin", "--chip-file", "ro.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_IO_ERROR)) << r.err;
  EXPECT_NE(r.err.find("cannot write chip file ro.bin: Permission denied"), std::string::npos) << r.err;
  r = as({"blank", "--chip-file", "ro.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;

  fs::create_directory(s.dir / "shut");
  writeFileBytes(s.dir / "shut" / "c.bin", std::string(2048, '\0'));
  ::chown((s.dir / "shut" / "c.bin").c_str(), user->first, user->second);
  ::chmod((s.dir / "shut").c_str(), 0555);  // read-only folder, writable chip file
  r = as({"write", "fw.bin", "--chip-file", "shut/c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = as({"verify", "fw.bin", "--chip-file", "shut/c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;

  ::chmod((s.dir / "shut").c_str(), 0700);  // not searchable by the user
  r = as({"blank", "--chip-file", "shut/c.bin"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_NO_IMAGE)) << r.err;
  EXPECT_NE(r.err.find("cannot open chip file shut/c.bin: Permission denied"), std::string::npos) << r.err;
  ::chmod((s.dir / "shut").c_str(), 0755);
}

}  // namespace
}  // namespace prog48
