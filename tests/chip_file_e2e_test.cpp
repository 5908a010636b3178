// prog48-sim's chip file as a chip in a socket: one run at a time holds it,
// every change is in the file when it happens (SIGKILL loses nothing that was
// programmed), and a file that cannot be the chip is refused before anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "system/exit_status.h"
#include "testing/named_case.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Socket : SimFolder {
  Socket() : SimFolder("prog48-socket") { stdinFrom = "/dev/null"; }
  using SimFolder::run;
  static DetachedResult run(const Launch& l) { return runToEnd(l); }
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
  const std::string waiting = "c.bin is held by process " + std::to_string(first->pid()) + "; waiting\n";
  EXPECT_NE(r.err.find(waiting), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(waiting), r.err.rfind(waiting)) << r.err;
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

// The menu with --wait says what it waits for before it takes the screen,
// and the menu's first screen no longer shows it.
TEST(ChipFile, AWaitingMenuSaysSoBeforeItTakesTheScreen) {
  Socket s;
  writeFileBytes(s.dir / "fw.bin", s.bytes(20, 1));
  auto first = s.start({"write", "fw.bin", "--chip-file", "c.bin"}, "first");
  ASSERT_TRUE(s.programming("c.bin"));
  Launch l = s.launch({"--chip-file", "c.bin", "--wait"});
  l.stdinFrom.reset();
  PtySession menu(l);
  const std::string waiting = "c.bin is held by process " + std::to_string(first->pid()) + "; waiting";
  ASSERT_TRUE(menu.waitForTranscript([&](const std::string& t) { return t.find(waiting) != std::string::npos; }))
      << menu.transcript();
  EXPECT_EQ(first->waitExit(60s), ExitStatus::exitedWith(0)) << readFileBytes(s.dir / "first");
  ASSERT_TRUE(menu.waitFor("<W>rite <R>ead <C>ompare <Q>uit")) << menu.screen();
  const std::string& t = menu.transcript();
  EXPECT_EQ(t.find(waiting), t.rfind(waiting)) << t;
  EXPECT_LT(t.find(waiting), t.find("8748/49 programmer")) << t;
  EXPECT_FALSE(menu.screen().contains("waiting")) << menu.screen();
  menu.type("Q\r");
  EXPECT_EQ(menu.waitExit(), ExitStatus::exitedWith(0));
}

// A command that only reads says once that a missing chip file is an erased
// chip (a mistyped name would pass a blank check silently), and makes none.
TEST(ChipFile, AMissingFileIsSaidOnceToBeAnErasedChip) {
  Socket s;
  writeFileBytes(s.dir / "fw.bin", std::string(4, '\0'));
  const std::vector<std::vector<std::string>> commands = {
      {"blank", "--count", "4"}, {"verify", "fw.bin"}, {"read", "out.bin", "--count", "4"}};
  const std::string note = "prog48-sim: warning: no chip file typo.bin: an erased chip\n";
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--chip-file", "typo.bin"});
    const auto r = s.run(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(note), r.err.rfind(note)) << r.err;
    EXPECT_FALSE(fs::exists(s.dir / "typo.bin"));
  }
  const auto r = s.run({"write", "fw.bin", "--chip-file", "made.bin"});  // write makes it, and says nothing of it
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(r.err.find("no chip file"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(s.dir / "made.bin"), 2048u);
}

// ports says what a command would find in the chip file, and ends as that
// command would: nothing is made, and a file no command takes is refused
// (a mask-ROM part's missing file too, as read refuses it).
TEST(ChipFile, PortsSaysWhatACommandWouldFind) {
  Socket s;
  writeFileBytes(s.dir / "short.chp", std::string(39, '\0'));
  writeFileBytes(s.dir / "8748.chp", std::string(1024, '\0'));
  struct Case {
    const char* file;
    const char* chip;
    int status;
    const char* says;
  };
  for (const Case& c :
       {Case{"short.chp", "8749", EXIT_BAD_IMAGE,
             "  the chip: refused: chip file short.chp holds 39 bytes, not 1024 or 2048\n"},
        Case{"typo.chp", "8749", 0, "  the chip: no chip file typo.chp: an erased chip, made on the first write\n"},
        Case{"typo.chp", "8742", 0, "  the chip: no chip file typo.chp: an erased chip, made by erase\n"},
        Case{"typo.chp", "8049", EXIT_NO_IMAGE,
             "  the chip: refused: no chip file typo.chp: a mask-ROM part holds its program: copy a dump of 2,048 "
             "bytes to make its chip file\n"},
        Case{"8748.chp", "8749", 0, "  the chip: kept in 8748.chp, an 8748\n"}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.chip);
    const auto r = s.run({"ports", "--chip-file", c.file, "--chip", c.chip});
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(s.dir / "typo.chp"));
}

// Another process cuts the chip file short while a write programs it (flock
// binds only those that take it): the next change is not written into a file
// that is no longer the chip, and the run ends with 74 naming the file.
TEST(ChipFile, CutShortDuringAWriteEndsTheRunWith74) {
  Socket s;
  writeFileBytes(s.dir / "fw.bin", s.bytes(30, 0xA1));
  auto run = s.start({"write", "fw.bin", "--chip-file", "c.bin"}, "err");
  ASSERT_TRUE(s.programming("c.bin"));
  ASSERT_EQ(::truncate((s.dir / "c.bin").c_str(), 39), 0);
  EXPECT_EQ(run->waitExit(60s), ExitStatus::exitedWith(EXIT_IO_ERROR)) << readFileBytes(s.dir / "err");
  EXPECT_NE(readFileBytes(s.dir / "err")
                .find("chip file c.bin holds 39 bytes, not 2048: another process changed it during the run"),
            std::string::npos)
      << readFileBytes(s.dir / "err");
  EXPECT_EQ(fs::file_size(s.dir / "c.bin"), 39u);
}

// A run that only reads checks the file at its end: one cut short while the
// run held it (here while it waited for its trace's reader) ends it with 74,
// though the chip it read was whole.
TEST(ChipFile, CutShortDuringARunThatOnlyReadsIsToldAtItsEnd) {
  Socket s;
  writeFileBytes(s.dir / "c.bin", std::string(2048, '\0'));
  ASSERT_EQ(::mkfifo((s.dir / "t.vcd").c_str(), 0600), 0);
  auto run = s.start({"blank", "--count", "4", "--chip-file", "c.bin", "--trace", "t.vcd"}, "err");
  // Held once an exclusive lock can no longer be had.
  const int probe = ::open((s.dir / "c.bin").c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  bool held = false;
  for (int i = 0; i < 600 && !held; ++i) {
    held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
      ::flock(probe, LOCK_UN);
      std::this_thread::sleep_for(10ms);
    }
  }
  ::close(probe);
  ASSERT_TRUE(held) << readFileBytes(s.dir / "err");
  ASSERT_EQ(::truncate((s.dir / "c.bin").c_str(), 39), 0);
  const int trace = ::open((s.dir / "t.vcd").c_str(), O_RDONLY);
  ASSERT_GE(trace, 0);
  char buffer[4096];
  while (::read(trace, buffer, sizeof buffer) > 0) {
  }
  ::close(trace);
  EXPECT_EQ(run->waitExit(60s), ExitStatus::exitedWith(EXIT_IO_ERROR)) << readFileBytes(s.dir / "err");
  EXPECT_NE(readFileBytes(s.dir / "err")
                .find("chip file c.bin holds 39 bytes, not 2048: another process changed it during the run"),
            std::string::npos)
      << readFileBytes(s.dir / "err");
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

struct Refusal : NamedCase {
  std::vector<std::string> args;
  int status;
  const char* says;
};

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
    ::testing::Values(
        Refusal{"AFifo", {"blank", "--chip-file", "fifo"}, EXIT_BAD_IMAGE, "chip file fifo is not a regular file"},
        Refusal{"AFifoToWrite",
                {"write", "fw.bin", "--chip-file", "fifo"},
                EXIT_BAD_IMAGE,
                "chip file fifo is not a regular file"},
        Refusal{"DevZero",
                {"blank", "--chip-file", "/dev/zero"},
                EXIT_BAD_IMAGE,
                "chip file /dev/zero is not a regular file"},
        Refusal{
            "StandardStreams", {"blank", "--chip-file", "-"}, EXIT_USAGE, "--chip-file -: the chip file is a file"}),
    CaseName());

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
