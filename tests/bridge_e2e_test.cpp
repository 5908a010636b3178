// prog48 --port serial:/dev/pts/N against the model of the bridge board on a
// pseudo-terminal: the commands reach the simulated chip through the frames,
// ports says what answered, a device that is not the bridge is refused, and a
// board unplugged in the middle of a write ends it saying how far it got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "pty_harness.h"
#include "sim_dialogue.h"
#include "testing/bridge_serving.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

using namespace std::chrono_literals;

DetachedResult prog48(const std::vector<std::string>& args, std::chrono::milliseconds deadline = 60s) {
  Launch launch;
  launch.program = PROG48_PATH;
  launch.args = args;
  return runToEnd(launch, deadline);
}

std::string someBytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 73 + 5) | 1);
  return bytes;
}

TEST(BridgeE2e, ACommandsRunReachesTheChipThroughTheBoard) {
  BridgePty board;
  TempDir dir;
  const std::string port = "serial:" + board.path();
  const std::string image = someBytes(64);
  writeFileBytes(dir / "image.bin", image);

  const DetachedResult blank = prog48({"blank", "--port", port, "--count", "64"});
  EXPECT_EQ(blank.status, ExitStatus::exitedWith(0)) << blank.err;
  const DetachedResult write = prog48({"write", dir.file("image.bin"), "--port", port});
  EXPECT_EQ(write.status, ExitStatus::exitedWith(0)) << write.err;
  EXPECT_NE(write.err.find("write: 64 programmed, 0 skipped, 0 failed; 256 pulses"), std::string::npos) << write.err;
  EXPECT_EQ(write.err.find("simulated"), std::string::npos) << write.err;  // the board's time is real
  const DetachedResult verify = prog48({"verify", dir.file("image.bin"), "--port", port});
  EXPECT_EQ(verify.status, ExitStatus::exitedWith(0)) << verify.err;
  const DetachedResult read = prog48({"read", dir.file("dump.bin"), "--port", port, "--count", "64"});
  EXPECT_EQ(read.status, ExitStatus::exitedWith(0)) << read.err;
  EXPECT_EQ(readFileBytes(dir / "dump.bin"), image);

  std::lock_guard<std::mutex> hold(board.lock());
  for (std::size_t a = 0; a < image.size(); ++a) {
    ASSERT_EQ(board.model().adapter.chip().value(std::uint16_t(a)), static_cast<std::uint8_t>(image[a])) << a;
  }
  EXPECT_EQ(board.model().adapter.contractViolations(), 0);
}

TEST(BridgeE2e, PortsSaysWhatAnsweredAndTheFormsAreTold) {
  BridgePty board;
  const DetachedResult ports = prog48({"ports", "--port", "serial:" + board.path()});
  EXPECT_EQ(ports.status, ExitStatus::exitedWith(0)) << ports.err;
  EXPECT_NE(ports.out.find("the bridge answered: prog48-bridge/1.0, protocol version 1"), std::string::npos)
      << ports.out;
  // The device without its form: told the form, the board left alone.
  const DetachedResult bare = prog48({"read", "x.bin", "--port", board.path()});
  EXPECT_EQ(bare.status, ExitStatus::exitedWith(252));
  EXPECT_NE(bare.err.find(board.path() + " is a serial device: --port serial:" + board.path()), std::string::npos)
      << bare.err;
  BoardFaults silent;
  silent.silent = true;
  BridgePty quiet(silent);
  const DetachedResult none = prog48({"ports", "--port", "serial:" + quiet.path()});
  EXPECT_EQ(none.status, ExitStatus::exitedWith(252));
  EXPECT_NE(none.out.find(quiet.path() + " answered nothing in 3 s: is the bridge firmware flashed?"),
            std::string::npos)
      << none.out;
}

TEST(BridgeE2e, ADeviceHeldElsewhereOrForbiddenIsRefusedNamingWhyAndWhoHoldsIt) {
  BridgePty board;
  // Held by this test's process, as another program would hold it.
  const int held = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const DetachedResult busy = prog48({"ports", "--port", "serial:" + board.path()});
  EXPECT_EQ(busy.status, ExitStatus::exitedWith(252));
  EXPECT_NE(busy.out.find(board.path() + " is in use: held by process " + std::to_string(::getpid())),
            std::string::npos)
      << busy.out;
  ::close(held);
  // A user outside the device's group is told to join it.
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chmod(board.path().c_str(), 0660), 0);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  Launch launch;
  launch.program = copyOfProgram(PROG48_PATH, dir.path());
  launch.args = {"read", "/dev/null", "--port", "serial:" + board.path()};
  launch.user = std::make_pair(nobody->pw_uid, nobody->pw_gid);
  const DetachedResult denied = runToEnd(launch, 60s);
  EXPECT_EQ(denied.status, ExitStatus::exitedWith(252));
  EXPECT_NE(denied.err.find("cannot open " + board.path() + ": Permission denied"), std::string::npos) << denied.err;
  EXPECT_NE(denied.err.find("join the group that owns it"), std::string::npos) << denied.err;
}

TEST(BridgeE2e, ABoardUnpluggedInTheMiddleOfAWriteEndsItWithWhatWasProgrammed) {
  BridgePty board;
  TempDir dir;
  const std::string image = someBytes(128);
  writeFileBytes(dir / "image.bin", image);
  std::atomic<bool> done{false};
  std::thread unplugger([&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(board.lock());
        if (board.model().board.framesRun() >= 120) break;
      }
      if (done) return;
      std::this_thread::sleep_for(1ms);
    }
    board.unplug();
  });
  const DetachedResult write = prog48({"write", dir.file("image.bin"), "--port", "serial:" + board.path()});
  done = true;
  unplugger.join();
  EXPECT_EQ(write.status, ExitStatus::exitedWith(252)) << write.err;
  const std::string mark = "write ended after programming ";
  const auto at = write.err.find(mark);
  ASSERT_NE(at, std::string::npos) << write.err;
  const int programmed = std::stoi(write.err.substr(at + mark.size()));
  EXPECT_GT(programmed, 0);
  for (int a = 0; a < programmed; ++a) {
    EXPECT_EQ(board.model().adapter.chip().value(std::uint16_t(a)), static_cast<std::uint8_t>(image[std::size_t(a)]))
        << a;
  }
}

TEST(BridgeE2e, TheMenuProgramsAndComparesThroughTheBoard) {
  BridgePty board;
  TempDir dir;
  const std::string image = someBytes(8);
  writeFileBytes(dir / "image.bin", image);
  Launch launch;
  launch.program = PROG48_PATH;
  launch.args = {"--port", "serial:" + board.path()};
  launch.workingDirectory = dir.path();
  PtySession pty(launch);
  ASSERT_TRUE(answerAndEnter(pty, "w", {{"starting addres", "0"}, {"filename", "image.bin"}}));
  ASSERT_TRUE(answerAndEnter(pty, "c", {{"starting addres", "0"}, {"filename", "image.bin"}}));
  ASSERT_TRUE(pty.waitFor("programming succesfull!")) << pty.screen();
  // q ends the compare's key wait and is the first key of the next answer.
  pty.type("q");
  ASSERT_TRUE(waitMenu(pty, "q"));
  pty.type("\r");
  EXPECT_EQ(pty.waitExit(), ExitStatus::exitedWith(0)) << pty.screen();
  std::lock_guard<std::mutex> hold(board.lock());
  for (std::size_t a = 0; a < image.size(); ++a) {
    EXPECT_EQ(board.model().adapter.chip().value(std::uint16_t(a)), static_cast<std::uint8_t>(image[a])) << a;
  }
}

}  // namespace
}  // namespace prog48
