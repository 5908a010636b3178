// prog48 over a FUSE-served /dev/parportN, on a pseudo-terminal: the whole
// dialogue reaching the simulated chip, the port given back on every ending,
// and the start-up refusals shown on standard error with the terminal untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <algorithm>

#include "console/io_codes.h"
#include "fake_port_folders.h"
#include "platform/exit_status.h"
#include "platform/process_exit.h"
#include "pty_harness.h"

namespace prog48::test {
namespace {

constexpr const char* MENU = "<W>rite <R>ead <C>ompare <Q>uit";

bool isIoctl(const DeviceEvent& e, unsigned cmd) { return e.kind == DeviceEvent::Ioctl && e.cmd == cmd; }
bool isData(const DeviceEvent& e) {
  return isIoctl(e, PPWDATA) || isIoctl(e, PPWCONTROL) || isIoctl(e, PPRSTATUS);
}
bool closed(const std::vector<DeviceEvent>& log) {
  return std::any_of(log.begin(), log.end(), [](const DeviceEvent& e) { return e.kind == DeviceEvent::Release; });
}

// After the last port access: PPRELEASE, then the close, and nothing else.
void expectReleasedAtTheEnd(FakeParport& fake) {
  ASSERT_TRUE(fake.waitFor(closed)) << "the device was never closed";
  const auto log = fake.events();
  const auto lastData = std::find_if(log.rbegin(), log.rend(), isData);
  ASSERT_NE(lastData, log.rend());
  const auto after = std::vector<DeviceEvent>(lastData.base(), log.end());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(isIoctl(after[0], PPRELEASE));
  EXPECT_EQ(after[0].result, 0);
  EXPECT_EQ(after[1].kind, DeviceEvent::Release);
}

Launch fakePortLaunch(const FakePortFolders& folders, const TempDir& work) {
  Launch launch;
  launch.program = PROG48_FAKE_PORT_PATH;
  launch.args = {folders.baseAddrDir().string(), folders.deviceDir().string()};
  launch.workingDirectory = work.path();
  return launch;
}

void answer(PtySession& s, const char* prompt, const std::string& keys) {
  ASSERT_TRUE(s.waitFor(prompt)) << "no \"" << prompt << "\":\n" << s.screen();
  s.type(keys);
}

TEST(Prog48OnPpdev, ReadsProgramsAndComparesTheChipThroughTheDevice) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  const std::string stored = "\x12\x34\x56\x78\x9A\xBC\xDE\xF0";
  {
    auto guard = folders.fake().lock();
    for (std::size_t i = 0; i < stored.size(); ++i)
      folders.fake().sim().chip().preset(static_cast<std::uint16_t>(0x40 + i), static_cast<std::uint8_t>(stored[i]));
  }
  TempDir work;
  const std::string image = "\x01\x80\x5A\xC3";
  writeFileBytes(work / "in.bin", image);

  PtySession s(fakePortLaunch(folders, work));
  answer(s, MENU, "R\r");
  answer(s, "starting addres", "64\r");
  answer(s, "number of bytes", "8\r");
  answer(s, "filename", "out.bin\r");
  // The menu clears the screen right after the closing lines: look in the transcript.
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) { return t.find("reading successfull!") != std::string::npos; }))
      << s.screen();
  answer(s, MENU, "W\r");
  answer(s, "starting addres", "$200\r");
  answer(s, "filename", "in.bin\r");
  ASSERT_TRUE(s.waitFor(MENU)) << s.screen();
  s.type("C\r");
  answer(s, "starting addres", "$200\r");
  answer(s, "filename", "in.bin\r");
  ASSERT_TRUE(s.waitFor("programming succesfull!")) << s.screen();
  s.type("Q\r");
  ASSERT_TRUE(s.waitFor("Remove MicroProcessor")) << s.screen();
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(0));

  EXPECT_EQ(readFileBytes(work / "out.bin"), stored);
  expectReleasedAtTheEnd(folders.fake());
  EXPECT_EQ(folders.fake().accessesOutsideClaim(), 0);
  auto guard = folders.fake().lock();
  SimAdapter& sim = folders.fake().sim();
  EXPECT_EQ(sim.contractViolations(), 0) << (sim.violations().empty() ? "" : sim.violations()[0]);
  for (std::size_t i = 0; i < image.size(); ++i)
    EXPECT_EQ(sim.chip().value(static_cast<std::uint16_t>(0x200 + i)), static_cast<std::uint8_t>(image[i])) << i;
}

struct Ending {
  const char* name;
  std::vector<std::string> keys;  // typed one after another, each once the screen has changed
  ExitStatus status;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class Prog48Ending : public ::testing::TestWithParam<Ending> {};

TEST_P(Prog48Ending, GivesThePortBack) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  PtySession s(fakePortLaunch(folders, work));
  ASSERT_TRUE(s.waitFor(MENU)) << s.screen();
  for (const auto& keys : GetParam().keys) {
    s.type(keys);
    s.pump(100ms);
  }
  EXPECT_EQ(s.waitExit(), GetParam().status) << s.screen();
  expectReleasedAtTheEnd(folders.fake());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prog48Ending,
    ::testing::Values(Ending{"Quit", {"q\r"}, ExitStatus::exitedWith(0)},
                      // A bad number is a checked failure: the run-time error ends the program.
                      Ending{"RunTimeError", {"R\r", "x\r"}, ExitStatus::exitedWith(ERR_BAD_NUMBER)},
                      Ending{"InterruptKey", {"\x03"}, ExitStatus::exitedWith(EXIT_INTERRUPTED)}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartRefusal {
  const char* name;
  std::vector<std::pair<std::string, int>> ports;
  std::vector<std::string> devices;
  FakeParport::Faults faults;
  const char* says;
  std::vector<std::string> args = {};  // prog48's own
};

void PrintTo(const StartRefusal& c, std::ostream* os) { *os << c.name; }

class Prog48StartRefusal : public ::testing::TestWithParam<StartRefusal> {};

// The refusal is on standard error before anything reaches the terminal.
TEST_P(Prog48StartRefusal, ExplainsAndEndsWithTheTerminalUntouched) {
  const StartRefusal& c = GetParam();
  FakePortFolders folders;
  for (const auto& [name, base] : c.ports) folders.addPort(name, base);
  PROG48_SERVE_OR_SKIP(folders, c.devices);
  folders.fake().setFaults(c.faults);
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
  launch.stderrTo = work / "stderr";
  PtySession s(launch);
  const auto status = s.waitExit();
  EXPECT_EQ(status, ExitStatus::exitedWith(EXIT_NO_PORT));
  const std::string err = readFileBytes(work / "stderr");
  EXPECT_NE(err.find(c.says), std::string::npos) << err;
  const auto lines = std::count(err.begin(), err.end(), '\n');
  EXPECT_TRUE(lines == 1 || lines == 2) << err;
  EXPECT_EQ(s.transcript(), "");
  const auto now = s.termiosNow();
  ASSERT_TRUE(now);
  EXPECT_TRUE(sameTerminalSettings(s.termiosAtStart(), *now)) << describeTerminalSettings(*now);
  const auto log = folders.fake().events();
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), isData));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prog48StartRefusal,
    ::testing::Values(
        StartRefusal{"DeviceMissing", {{"parport0", 888}}, {}, {}, "load the ppdev module"},
        StartRefusal{"PermissionDenied", {{"parport0", 888}}, {"parport0"}, {.openError = EACCES}, "join the group"},
        StartRefusal{"ClaimRefused", {{"parport0", 888}}, {"parport0"}, {.claimError = EBUSY}, "usually lp"},
        // The printer driver holding the port makes the exclusive claim fail with ENXIO.
        StartRefusal{"ClaimRefusedByThePrinterDriver", {{"parport0", 888}}, {"parport0"}, {.claimError = ENXIO},
                     "another driver, usually lp, holds the port"},
        StartRefusal{"NoPortAt0x378", {{"parport0", 0x3BC}}, {"parport0"}, {}, "found parport0 at 0x3bc"},
        StartRefusal{"NoPortAtTheNamedBase", {{"parport0", 0x278}}, {"parport0"}, {},
                     "no parallel port at 0x3bc; found parport0 at 0x278", {"--port", "0x3bc", "blank"}},
        StartRefusal{"NamedDeviceMissing", {{"parport0", 888}}, {"parport0"}, {}, "cannot open /nonexistent/parport7",
                     {"--port", "/nonexistent/parport7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that fails while the program runs ends it: terminal back, reason, 252, port released.
TEST(Prog48OnPpdev, PortFailingMidRunEndsWithTheReasonAndTheTerminalBack) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.stderrTo = work / "stderr";
  PtySession s(launch);
  ASSERT_TRUE(s.waitFor(MENU)) << s.screen();
  folders.fake().setFaults({.dataError = EIO});
  s.type("x\r");  // any answer but the four shows the menu again, after restAdapter
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(EXIT_NO_PORT));
  const std::string err = readFileBytes(work / "stderr");
  EXPECT_NE(err.find("PPWDATA failed: Input/output error"), std::string::npos) << err;
  const auto now = s.termiosNow();
  ASSERT_TRUE(now);
  EXPECT_TRUE(sameTerminalSettings(s.termiosAtStart(), *now)) << describeTerminalSettings(*now);
  ASSERT_TRUE(folders.fake().waitFor(closed));
  const auto log = folders.fake().events();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(isIoctl(log[log.size() - 2], PPRELEASE));
}

// Without a terminal the program gives the port back and says why.
TEST(Prog48OnPpdev, NoTerminalReleasesThePort) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  const auto result = runDetached(fakePortLaunch(folders, work));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::exitedWith(EXIT_NO_TERMINAL));
  EXPECT_NE(result->err.find("no controlling terminal"), std::string::npos) << result->err;
  ASSERT_TRUE(folders.fake().waitFor(closed));
  const auto log = folders.fake().events();
  ASSERT_EQ(log.size(), 6u);  // open, PPEXCL, PPCLAIM, PPDATADIR, PPRELEASE, close
  EXPECT_TRUE(isIoctl(log[4], PPRELEASE));
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), isData));
}

TEST(Prog48OnPpdev, InterruptKeyEndsAWaitForTheClaim) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  folders.fake().setFaults({.claimWaits = true});
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.stderrTo = work / "stderr";
  PtySession s(launch);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!folders.fake().claimWaiting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(folders.fake().claimWaiting());
  s.type("\x03");  // the pty's line discipline turns it into SIGINT
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(EXIT_INTERRUPTED));
  EXPECT_NE(readFileBytes(work / "stderr").find("interrupted"), std::string::npos);
  EXPECT_TRUE(folders.fake().waitFor(closed));
  const auto log = folders.fake().events();
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), isData));
}

// --port reaches a port at another base, or a device by its path, for the
// menu and for commands alike; each run gives the port back.
TEST(Prog48OnPpdev, NamedPortServesCommandsAndTheMenu) {
  FakePortFolders folders;
  folders.addPort("parport0", 0x278);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  const auto run = [&](std::vector<std::string> args) {
    Launch launch = fakePortLaunch(folders, work);
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    auto result = runDetached(launch);
    if (!result) throw std::runtime_error("prog48 did not end");
    return *result;
  };
  auto r = run({"--port", "0x278", "write", "fw.bin", "--start", "0x40"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("write: 4 programmed, 0 skipped, 0 failed; 16 pulses"), std::string::npos) << r.err;
  const std::string device = (folders.deviceDir() / "parport0").string();
  r = run({"verify", "fw.bin", "--start", "0x40", "--port", device});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  r = run({"--port", "$278", "blank", "--start", "0x40", "--count", "4"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(1)) << r.err;
  {
    auto guard = folders.fake().lock();
    EXPECT_EQ(folders.fake().sim().chip().value(0x43), 0x44);
    EXPECT_EQ(folders.fake().sim().contractViolations(), 0);
  }
  EXPECT_EQ(folders.fake().accessesOutsideClaim(), 0);

  Launch launch = fakePortLaunch(folders, work);
  launch.args.insert(launch.args.end(), {"--port", "0x278"});
  PtySession s(launch);
  answer(s, MENU, "C\r");
  answer(s, "starting addres", "$40\r");
  answer(s, "filename", "fw.bin\r");
  ASSERT_TRUE(s.waitFor("programming succesfull!")) << s.screen();
  s.type("Q\r");
  EXPECT_EQ(s.waitExit(), ExitStatus::exitedWith(0));
  expectReleasedAtTheEnd(folders.fake());
}

}  // namespace
}  // namespace prog48::test
