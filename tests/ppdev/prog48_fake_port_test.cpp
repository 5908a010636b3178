// prog48 over a FUSE-served /dev/parportN, on a pseudo-terminal: the whole
// dialogue reaching the simulated chip, the port given back on every ending,
// and the start-up refusals shown on standard error with the terminal untouched.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "adapter/chips.h"
#include "console/io_codes.h"
#include "fake_port_folders.h"
#include "pty_harness.h"
#include "report_schema.h"
#include "system/exit_status.h"
#include "system/process_exit.h"
#include "testing/named_case.h"

namespace prog48::test {
namespace {

constexpr const char* MENU = "<W>rite <R>ead <C>ompare <Q>uit";

bool isIoctl(const DeviceEvent& e, unsigned cmd) { return e.kind == DeviceEvent::Ioctl && e.cmd == cmd; }
bool isData(const DeviceEvent& e) { return isIoctl(e, PPWDATA) || isIoctl(e, PPWCONTROL) || isIoctl(e, PPRSTATUS); }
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

// prog48 on the fake machine's ports, with these arguments after its folders.
Launch fakePortLaunch(const FakePortFolders& folders, const TempDir& work, const std::vector<std::string>& args = {}) {
  Launch launch;
  launch.program = PROG48_FAKE_PORT_PATH;
  launch.args = {folders.baseAddrDir().string(), folders.deviceDir().string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.workingDirectory = work.path();
  return launch;
}

// The machine most tests run on: parport0 at 0x378 with its device served,
// and a folder for prog48 to run in.
class Prog48OnPpdev : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.addPort("parport0", 888);
    PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  }
  Launch launch(const std::vector<std::string>& args = {}) const { return fakePortLaunch(folders, work, args); }

  FakePortFolders folders;
  TempDir work;
};

void answer(PtySession& s, const char* prompt, const std::string& keys) {
  ASSERT_TRUE(s.waitFor(prompt)) << "no \"" << prompt << "\":\n" << s.screen();
  s.type(keys);
}

TEST_F(Prog48OnPpdev, ReadsProgramsAndComparesTheChipThroughTheDevice) {
  const std::string stored = "\x12\x34\x56\x78\x9A\xBC\xDE\xF0";
  {
    auto guard = folders.fake().lock();
    for (std::size_t i = 0; i < stored.size(); ++i)
      folders.fake().sim().chip().preset(static_cast<std::uint16_t>(0x40 + i), static_cast<std::uint8_t>(stored[i]));
  }
  const std::string image = "\x01\x80\x5A\xC3";
  writeFileBytes(work / "in.bin", image);

  PtySession s(launch());
  answer(s, MENU, "R\r");
  answer(s, "starting addres", "64\r");
  answer(s, "number of bytes", "8\r");
  answer(s, "filename", "out.bin\r");
  // The menu clears the screen right after the closing lines: look in the transcript.
  ASSERT_TRUE(s.waitForTranscript([](const std::string& t) {
    return t.find("reading successfull!") != std::string::npos;
  })) << s.screen();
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

struct Ending : NamedCase {
  std::vector<std::string> keys;  // typed one after another, each once the screen has changed
  ExitStatus status;
};

class Prog48Ending : public Prog48OnPpdev, public ::testing::WithParamInterface<Ending> {};

TEST_P(Prog48Ending, GivesThePortBack) {
  PtySession s(launch());
  ASSERT_TRUE(s.waitFor(MENU)) << s.screen();
  for (const auto& keys : GetParam().keys) {
    s.type(keys);
    s.pump(100ms);
  }
  EXPECT_EQ(s.waitExit(), GetParam().status) << s.screen();
  expectReleasedAtTheEnd(folders.fake());
}

INSTANTIATE_TEST_SUITE_P(Cases, Prog48Ending,
                         ::testing::Values(Ending{"Quit", {"q\r"}, ExitStatus::exitedWith(0)},
                                           // A bad number is a checked failure: the run-time error ends the program.
                                           Ending{
                                               "RunTimeError", {"R\r", "x\r"}, ExitStatus::exitedWith(ERR_BAD_NUMBER)},
                                           Ending{"InterruptKey", {"\x03"}, ExitStatus::exitedWith(EXIT_INTERRUPTED)}),
                         CaseName());

struct StartRefusal : NamedCase {
  std::vector<std::pair<std::string, int>> ports;
  std::vector<std::string> devices;
  FakeParport::Faults faults;
  const char* says;
  std::vector<std::string> args = {};     // prog48's own
  std::vector<std::string> drivers = {};  // registered on parport0 as the kernel lists them; the first holds it
};

class Prog48StartRefusal : public ::testing::TestWithParam<StartRefusal> {};

// The refusal is on standard error before anything reaches the terminal.
TEST_P(Prog48StartRefusal, ExplainsAndEndsWithTheTerminalUntouched) {
  const StartRefusal& c = GetParam();
  FakePortFolders folders;
  for (const auto& [name, base] : c.ports) folders.addPort(name, base);
  for (std::size_t i = 0; i < c.drivers.size(); ++i) folders.addDriver("parport0", c.drivers[i], i == 0);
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
        StartRefusal{"ClaimRefusedByThePrinterDriver",
                     {{"parport0", 888}},
                     {"parport0"},
                     {.claimError = ENXIO},
                     "another driver, usually lp, holds the port"},
        // With the kernel's listing of who is on the port, the message names them.
        StartRefusal{"ClaimedByAnotherProgram",
                     {{"parport0", 888}},
                     {"parport0"},
                     {.claimError = EBUSY},
                     "another program is using the port (ppdev0 holds it)",
                     {},
                     {"ppdev0"}},
        StartRefusal{"PrinterDriverRegistered",
                     {{"parport0", 888}},
                     {"parport0"},
                     {.claimError = ENXIO},
                     "the kernel has lp registered on the port (lp holds it); unload it (rmmod lp)",
                     {},
                     {"lp"}},
        StartRefusal{"NoPortAt0x378", {{"parport0", 0x3BC}}, {"parport0"}, {}, "/parport0 at 0x3bc: use --port "},
        StartRefusal{"NoPortAtTheNamedBase",
                     {{"parport0", 0x278}},
                     {"parport0"},
                     {},
                     "no parallel port at 0x3bc; found parport0 at 0x278",
                     {"--port", "0x3bc", "blank"}},
        StartRefusal{"NamedDeviceMissing",
                     {{"parport0", 888}},
                     {"parport0"},
                     {},
                     "cannot open /nonexistent/parport7",
                     {"--port", "/nonexistent/parport7"}},
        // A file that opens but knows no ppdev ioctl: told by the claim's ENOTTY, whatever the file's type.
        StartRefusal{"NotAPpdevDevice",
                     {{"parport0", 888}},
                     {"parport0"},
                     {.exclError = ENOTTY},
                     "/parport0 is not a parallel-port device"},
        StartRefusal{"DevNull",
                     {{"parport0", 888}},
                     {"parport0"},
                     {},
                     "prog48: /dev/null is not a parallel-port device",
                     {"--port", "/dev/null", "blank"}},
        // The terminal the program runs on opens, and refuses PPEXCL.
        StartRefusal{"ItsOwnTerminal",
                     {{"parport0", 888}},
                     {"parport0"},
                     {},
                     "prog48: /dev/tty is not a parallel-port device",
                     {"--port", "/dev/tty"}}),
    CaseName());

struct NamedPortCase : NamedCase {
  std::vector<std::string> args;
  int status;
  std::string says;  // the whole of standard error
};

class Prog48NamedPort : public Prog48OnPpdev, public ::testing::WithParamInterface<NamedPortCase> {};

// What --port names is told as it is, each control character escaped so that
// a message stays one line, and never with the advice of another case.
TEST_P(Prog48NamedPort, IsRefusedInItsOwnWords) {
  const NamedPortCase& c = GetParam();
  const auto r = runToEnd(launch(c.args));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find("usage: ")), c.says);
  EXPECT_TRUE(folders.fake().events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prog48NamedPort,
    ::testing::Values(
        // Empty is no port, not the default one.
        NamedPortCase{"Empty",
                      {"--port", "", "blank"},
                      EXIT_USAGE,
                      "prog48: --port is empty: name a ppdev device (/dev/parport1) or a base address (0xd010), or "
                      "leave --port out for the default\n"},
        NamedPortCase{"NewlineInAnAddress",
                      {"--port", "0x378\nprog48: done", "blank"},
                      EXIT_USAGE,
                      "prog48: --port 0x378\\nprog48: done: neither a device path nor a port address\n"},
        NamedPortCase{"ControlCharactersInAPath",
                      {"--port", "/nonexistent/par\tport\x1b[2J\n", "blank"},
                      EXIT_NO_PORT,
                      "prog48: cannot open /nonexistent/par\\tport\\x1b[2J\\n: No such file or directory\n"},
        // Only a /dev/parportN name is one a module load would make.
        NamedPortCase{"MistypedDevice",
                      {"--port", "/dev/typo", "blank"},
                      EXIT_NO_PORT,
                      "prog48: cannot open /dev/typo: No such file or directory\n"},
        // Without a controlling terminal /dev/tty does not open (ENXIO): still no ppdev to load.
        NamedPortCase{"TerminalNotOpened",
                      {"--port", "/dev/tty", "blank"},
                      EXIT_NO_PORT,
                      "prog48: /dev/tty is not a parallel-port device; name a ppdev device (/dev/parportN) or a port's "
                      "base address\n"}),
    CaseName());

// A port that fails while the program runs ends it: terminal back, reason, 252, port released.
TEST_F(Prog48OnPpdev, PortFailingMidRunEndsWithTheReasonAndTheTerminalBack) {
  Launch l = launch();
  l.stderrTo = work / "stderr";
  PtySession s(l);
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

// Without a terminal the menu says why and never opens the port, nor its
// trace: the missing terminal is told even where no port is there either.
TEST_F(Prog48OnPpdev, NoTerminalTouchesNeitherThePortNorTheTrace) {
  writeFileBytes(work / "t.vcd", "kept");
  for (const char* port : {"0x378", "0x3bc"}) {
    SCOPED_TRACE(port);
    const auto result = runDetached(launch({"--port", port, "--trace", "t.vcd"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExitStatus::exitedWith(EXIT_NO_TERMINAL));
    EXPECT_EQ(result->err, "prog48: no controlling terminal; run it from a terminal\n");
    EXPECT_TRUE(folders.fake().events().empty());
    EXPECT_EQ(readFileBytes(work / "t.vcd"), "kept");
  }
}

TEST_F(Prog48OnPpdev, InterruptKeyEndsAWaitForTheClaim) {
  folders.fake().setFaults({.claimWaits = true});
  Launch l = launch();
  l.stderrTo = work / "stderr";
  PtySession s(l);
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
TEST(Prog48OnOtherPorts, NamedPortServesCommandsAndTheMenu) {
  FakePortFolders folders;
  folders.addPort("parport0", 0x278);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  const auto run = [&](std::vector<std::string> args) {
    Launch launch = fakePortLaunch(folders, work);
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return runToEnd(launch);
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

// Without --port, a port elsewhere is never driven: each one found is named
// with the --port that selects it, and nothing is claimed.
TEST(Prog48OnOtherPorts, NoPortAt0x378NamesEachPortWithItsOption) {
  FakePortFolders folders;
  folders.addPort("parport0", 0xd010);
  folders.addPort("parport1", 0x278);
  PROG48_SERVE_OR_SKIP(folders, {"parport0", "parport1"});
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.args.push_back("blank");
  const auto result = runDetached(launch);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::exitedWith(EXIT_NO_PORT));
  const std::string dev = folders.deviceDir().string();
  EXPECT_EQ(result->err, "prog48: no parallel port at 0x378; found " + dev + "/parport0 at 0xd010: use --port " + dev +
                             "/parport0\nprog48: found " + dev + "/parport1 at 0x278: use --port " + dev +
                             "/parport1\n");
  EXPECT_TRUE(folders.fake().events().empty());
}

// PROG48_PORT gives the port when --port is absent; --port wins; empty is unset;
// a value --port would refuse is the same usage error.
TEST(Prog48OnOtherPorts, PortVariableNamesThePortAndTheOptionWins) {
  FakePortFolders folders;
  folders.addPort("parport0", 0x278);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  const std::string device = (folders.deviceDir() / "parport0").string();
  const auto run = [&](const std::string& variable, std::vector<std::string> args) {
    Launch launch = fakePortLaunch(folders, work);
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.environment = {{"PROG48_PORT", variable}};
    return runDetached(launch);
  };
  auto r = run(device, {"blank", "--count", "4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(0)) << r->err;
  r = run("0x278", {"blank", "--count", "4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(0)) << r->err;
  r = run("0x3bc", {"--port", "0x278", "blank", "--count", "4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(0)) << r->err;
  r = run("", {"blank", "--count", "4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_NO_PORT));
  EXPECT_NE(r->err.find("no parallel port at 0x378"), std::string::npos) << r->err;
  r = run("lpt1", {"blank"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_USAGE));
  EXPECT_EQ(r->err,
            "prog48: PROG48_PORT=lpt1: not a port; PROG48_PORT takes a ppdev device (/dev/parport1) or a base "
            "address (0xd010)\n");
  r = run("0x3bc", {"ports"});
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find("no listed port is at 0x3bc"), std::string::npos) << r->out;
  r = run(device, {"ports"});
  ASSERT_TRUE(r);
  EXPECT_NE(r->out.find("prog48 uses this port named by PROG48_PORT=" + device), std::string::npos) << r->out;
}

struct PortsCase : NamedCase {
  std::function<void(FakePortFolders&)> lay;  // the kernel's listings and the other places
  std::vector<std::string> devices;           // served by FUSE
  FakeParport::Faults faults;
  int status;
  std::vector<std::string> says;  // each on standard output; "@" stands for the device folder
  std::vector<std::string> args = {};
};

class Prog48Ports : public ::testing::TestWithParam<PortsCase> {};

// `ports` needs no terminal, opens no device and touches no register.
TEST_P(Prog48Ports, ListsWhatTheKernelAndTheMachineShow) {
  const PortsCase& c = GetParam();
  FakePortFolders folders;
  c.lay(folders);
  PROG48_SERVE_OR_SKIP(folders, c.devices);
  folders.fake().setFaults(c.faults);
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.args.push_back("ports");
  launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
  const auto result = runDetached(launch);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::exitedWith(c.status)) << result->out << result->err;
  EXPECT_EQ(result->err, "");
  for (std::string want : c.says) {
    if (const auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, folders.deviceDir().string());
    EXPECT_NE(result->out.find(want), std::string::npos) << "no \"" << want << "\" in:\n" << result->out;
  }
  EXPECT_TRUE(folders.fake().events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prog48Ports,
    ::testing::Values(
        PortsCase{"OneAt0x378",
                  [](FakePortFolders& f) {
                    f.addPort("parport0", 0x378);
                    f.setModes("parport0", "PCSPP,TRISTATE,EPP");
                  },
                  {"parport0"},
                  {},
                  0,
                  {"@/parport0 (parport0) at 0x378\n  modes: PCSPP,TRISTATE,EPP\n  drivers: none registered\n"
                   "  this user may open it\n  prog48 uses this port without --port\n"}},
        // A port this user may open, but not the one a command would use.
        PortsCase{"OneAt0xd010",
                  [](FakePortFolders& f) { f.addPort("parport0", 0xd010); },
                  {"parport0"},
                  {},
                  EXIT_NO_PORT,
                  {"@/parport0 (parport0) at 0xd010", "this user may open it",
                   "no listed port is at 0x378: name one with --port or PROG48_PORT"}},
        PortsCase{"TwoPorts",
                  [](FakePortFolders& f) {
                    f.addPort("parport0", 0x378);
                    f.addPort("parport1", 0xd010);
                  },
                  {"parport0", "parport1"},
                  {},
                  0,
                  {"(parport0) at 0x378\n  modes: not reported\n  drivers: none registered\n  this user may open it\n"
                   "  prog48 uses this port without --port\n@/parport1 (parport1) at 0xd010\n"}},
        PortsCase{"NamedByPort",
                  [](FakePortFolders& f) { f.addPort("parport0", 0xd010); },
                  {"parport0"},
                  {},
                  0,
                  {"(parport0) at 0xd010", "prog48 uses this port named by --port 0xd010"},
                  {"--port", "0xd010"}},
        PortsCase{"HeldByThePrinterDriver",
                  [](FakePortFolders& f) {
                    f.addPort("parport0", 0x378);
                    f.addDriver("parport0", "lp", true);
                  },
                  {"parport0"},
                  {},
                  EXIT_NO_PORT,
                  {"drivers: lp; holding it now: lp", "unload it (sudo rmmod lp)"}},
        PortsCase{"InUseByAnotherProgram",
                  [](FakePortFolders& f) {
                    f.addPort("parport0", 0x378);
                    f.addDriver("parport0", "ppdev0", true);
                  },
                  {"parport0"},
                  {},
                  EXIT_NO_PORT,
                  {"drivers: ppdev0; holding it now: ppdev0", "another program is using the port now"}},
        PortsCase{"MayNotOpen",
                  [](FakePortFolders& f) { f.addPort("parport0", 0x378); },
                  {"parport0"},
                  {.openError = EACCES},
                  EXIT_NO_PORT,
                  {"this user may not open it: join the group", "then log in again"}},
        PortsCase{"NoDeviceNode",
                  [](FakePortFolders& f) { f.addPort("parport0", 0x378); },
                  {},
                  {},
                  EXIT_NO_PORT,
                  {"no device node: load ppdev (sudo modprobe ppdev)"}},
        PortsCase{"UsbPrinterCable",
                  [](FakePortFolders& f) { f.addUsbPrinter("lp0"); },
                  {},
                  {},
                  EXIT_NO_PORT,
                  {"/usb/lp0 is a USB printer cable: it carries print jobs, not register access",
                   "a PCI Express or ExpressCard parallel card is what works", "the kernel lists no parallel port"}},
        PortsCase{
            "NoneListedButTheMachineHasOne",
            [](FakePortFolders& f) {
              f.addPnpDevice("00:05", "PNP0401");
              f.addPciDevice("0000:03:00.0", "0x070103");
              f.addPciDevice("0000:03:00.1", "0x070002");  // its serial port: not listed
            },
            {},
            {},
            EXIT_NO_PORT,
            {"the firmware lists a parallel port (PNP0401, 00:05): load its driver with sudo modprobe parport_pc ppdev",
             "a PCI parallel card (0000:03:00.0, class 0x070103): load its driver with sudo modprobe parport_pc "
             "ppdev"}},
        PortsCase{"NamedWithANewline",
                  [](FakePortFolders& f) { f.addPort("parport0", 0x378); },
                  {"parport0"},
                  {},
                  EXIT_NO_PORT,
                  {"prog48 uses /dev/par\\nport (named by --port /dev/par\\nport), which the kernel does not list\n"},
                  {"--port", "/dev/par\nport"}},
        PortsCase{"None",
                  [](FakePortFolders&) {},
                  {},
                  {},
                  EXIT_NO_PORT,
                  {"the kernel lists no parallel port", "neither the firmware nor the PCI bus shows a parallel port"}}),
    CaseName());

// A USB printer cable is refused as a port, with the same words.
TEST(Prog48OnOtherPorts, UsbPrinterCableIsRefused) {
  FakePortFolders folders;
  folders.addUsbPrinter("lp0");
  PROG48_SERVE_OR_SKIP(folders, {});
  TempDir work;
  Launch launch = fakePortLaunch(folders, work);
  launch.args.insert(launch.args.end(), {"--port", (folders.root() / "usb" / "lp0").string(), "blank"});
  const auto result = runDetached(launch);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::exitedWith(EXIT_NO_PORT));
  EXPECT_NE(result->err.find("lp0 is a USB printer cable: it carries print jobs"), std::string::npos) << result->err;
}

// Files come before the port: a bad image, a closed standard output and an
// image that never comes end the run before the device is opened.
// Read passes, checksums, the stop test that waits for the byte, --no-skip and
// the erased note reach the chip through the device as on the simulator: a
// weak location gets the pulses it needs, verify reads each location once a
// pass, and a bit that reads back at random makes the read unstable.
TEST_F(Prog48OnPpdev, DumpsAndWornChipsThroughTheDevice) {
  const auto run = [&](const std::vector<std::string>& args) { return runToEnd(launch(args)); };
  const auto readsAt = [&](std::uint16_t a) {
    auto guard = folders.fake().lock();
    return folders.fake().sim().chip().location(a).reads;
  };
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().chip().setPulsesNeeded(0x102, 3);
  }
  auto r = run({"write", "fw.bin", "--start", "0x100"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("write: 4 programmed, 0 skipped, 0 failed; 24 pulses"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("verify phase: fewest 1, median 1, most 3 pulses, 1 location needed more than one"),
            std::string::npos)
      << r.err;
  // The sums of 11 22 33 44 as Python's zlib and hashlib give them.
  const std::string sums = "  crc32 77f29dd1 sha1 fc9def6a4f847576458241bf11c2a906140b1db2 sum16 0x00aa\n";
  EXPECT_NE(r.err.find(sums), std::string::npos) << r.err;

  const int before = readsAt(0x101);
  r = run({"verify", "fw.bin", "--start", "0x100", "--passes", "3"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find(sums), std::string::npos) << r.err;
  EXPECT_EQ(readsAt(0x101) - before, 3);

  // --no-skip pulses what already holds its byte; an erased range is said to be erased or no chip.
  r = run({"write", "fw.bin", "--start", "0x100", "--no-skip"});
  EXPECT_NE(r.err.find("write: 4 programmed, 0 skipped, 0 failed; 16 pulses"), std::string::npos) << r.err;
  r = run({"blank", "--start", "0x200", "--count", "4"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("every location read 00: an erased chip, or no chip in the socket"), std::string::npos) << r.err;

  {
    auto guard = folders.fake().lock();
    folders.fake().sim().chip().setFlaky(0x101, 0x0C);
  }
  r = run({"read", "dump.bin", "--start", "0x100", "--count", "4", "--passes", "4"});
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_UNSTABLE)) << r.err;
  EXPECT_NE(r.err.find("read: 1 of 4 locations is unstable over 4 passes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  0x101: read "), std::string::npos) << r.err;
  auto guard = folders.fake().lock();
  EXPECT_EQ(folders.fake().sim().contractViolations(), 0);
}

// A write that finds a location changed since its first read stops before
// pulsing it, through the device as on the simulator: an 8748 behind the
// device answers 0x400 with 0x000's byte, and an 8749 cell that takes a bit
// when its neighbour is pulsed is named as changing by itself.
TEST_F(Prog48OnPpdev, AWriteStopsAtALocationThatChangedWithoutAPulse) {
  writeFileBytes(work / "fw.hex", ":010000005AA5\n:01040000817A\n:00000001FF\n");
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().seat(*chipNamed("8748"));
  }
  auto r = runToEnd(launch({"write", "fw.hex", "--json"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CHIP_CHANGED)) << r.err;
  EXPECT_NE(r.err.find("write stopped: 0x400 now reads what 0x000 was given: the part in the socket may be an 8748 "
                       "(its 1,024 locations repeat above 0x3ff); nothing past 0x3ff was programmed\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(schemaFaults(work, r.out), "") << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["counts"]["programmed"], 1);
  {
    auto guard = folders.fake().lock();
    SimChip& chip = folders.fake().sim().chip();
    EXPECT_EQ(chip.value(0x000), 0x5A);
    EXPECT_EQ(chip.location(0x000).pulseLengthsNs.size(), 4u);  // its own, and none of 0x400's
    folders.fake().sim().seat(*chipNamed("8749"));
    folders.fake().sim().chip().onChange([&chip = folders.fake().sim().chip()](std::size_t location, std::uint8_t) {
      if (location == 0x101) chip.preset(0x102, chip.value(0x102) | 0x40);
    });
  }
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  r = runToEnd(launch({"write", "fw.bin", "--start", "0x100"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(EXIT_CHIP_CHANGED)) << r.err;
  EXPECT_NE(r.err.find("write stopped: 0x102 changed though no pulse reached it (the first read saw 0x00, it reads "
                       "0x40 now)"),
            std::string::npos)
      << r.err;
  auto guard = folders.fake().lock();
  EXPECT_EQ(folders.fake().sim().chip().location(0x102).pulseLengthsNs.size(), 0u);
  EXPECT_EQ(folders.fake().sim().chip().location(0x103).pulseLengthsNs.size(), 0u);
}

// An 8042, the PC's keyboard controller, seated behind the device and read
// through it: a UPI-41 part answers as the MCS-48 part of its size, the run cautions
// of its EA level first, and the port is given back; one read as one value
// everywhere gets the note that many parts so marked are no UPI parts, and
// one that gives random bytes the note on a locked part.
TEST_F(Prog48OnPpdev, ReadsAnUpiPartThroughTheDevice) {
  std::string kbc(2048, '\0');
  for (std::size_t i = 0; i < kbc.size(); ++i) kbc[i] = static_cast<char>((i * 37 + i / 256) & 0xFF);
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().seat(*chipNamed("8042"));
    for (std::size_t i = 0; i < kbc.size(); ++i) {
      folders.fake().sim().chip().preset(static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(kbc[i]));
    }
  }
  auto r = runToEnd(launch({"read", "kbc.bin", "--chip", "8042"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(work / "kbc.bin"), kbc);
  EXPECT_TRUE(
      r.err.starts_with("prog48: warning: the 8042 is not rated for the EPROM parts' programming voltage on EA"))
      << r.err;
  EXPECT_NE(r.err.find("read 2048 locations (0x000 to 0x7ff) into kbc.bin"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not UPI parts"), std::string::npos) << r.err;
  expectReleasedAtTheEnd(folders.fake());
  {
    auto guard = folders.fake().lock();
    for (std::uint16_t i = 0; i < 2048; ++i) folders.fake().sim().chip().preset(i, 0xFF);
  }
  r = runToEnd(launch({"read", "kbc.bin", "--chip", "8042"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("  many parts marked 8042 on keyboard-controller boards are not UPI parts at all"),
            std::string::npos)
      << r.err;
  // An 8742AH that gives random bytes, as a locked one does: the note names its security bit first.
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().seat(*chipNamed("8742AH"));
    std::mt19937 random(42);
    for (std::uint16_t i = 0; i < 2048; ++i) folders.fake().sim().chip().preset(i, static_cast<std::uint8_t>(random()));
  }
  r = runToEnd(launch({"read", "kbc.bin", "--chip", "8742AH"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find("no run of equal bytes): the 8742AH's security bit may be set"), std::string::npos) << r.err;
  auto guard = folders.fake().lock();
  EXPECT_EQ(folders.fake().sim().contractViolations(), 0);
}

// The --json report through the device: the schema takes write's and read's,
// and they carry the pulses and checksums the chip behind the device gave.
TEST_F(Prog48OnPpdev, JsonReportsThroughTheDevice) {
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().chip().setPulsesNeeded(0x102, 3);
  }
  auto r = runToEnd(launch({"write", "fw.bin", "--start", "0x100", "--json", "-q"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  ASSERT_EQ(schemaFaults(work, r.out), "") << r.out;
  const nlohmann::json written = nlohmann::json::parse(r.out);
  EXPECT_EQ(written["program"], "prog48");
  EXPECT_EQ(written["pulses"]["locations"][2],
            nlohmann::json::parse(R"({"address":258,"address_hex":"0x102","total":12,"verify_phase":3})"));
  r = runToEnd(launch({"read", "dump.bin", "--start", "0x100", "--count", "4", "--json"}));
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  ASSERT_EQ(schemaFaults(work, r.out), "") << r.out;
  // The sums of 11 22 33 44 as Python's zlib and hashlib give them.
  EXPECT_EQ(nlohmann::json::parse(r.out)["checksums"],
            nlohmann::json::parse(R"({"crc32":"77f29dd1","md5":"7e7c77cff5705d1f7574a25ef6662117",)"
                                  R"("sha1":"fc9def6a4f847576458241bf11c2a906140b1db2","sum16":"00aa"})"));
}

// A write without real-time priority (root without CAP_SYS_NICE, through
// setpriv) says once that its pulses may run long, in the text and the report;
// with it, a dry run and a read say nothing of it.
TEST_F(Prog48OnPpdev, AWriteWithoutRealTimePrioritySaysSoOnce) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv, to run with real-time priority and without it";
  }
  const std::string warning = "pulses are timed without real-time priority; on a busy machine some may run long: ";
  const auto without = [&](const std::vector<std::string>& args) {
    Launch l = launch(args);
    l.args.insert(l.args.begin(), l.program);
    l.args.insert(l.args.begin(), {"--inh-caps=-sys_nice", "--bounding-set=-sys_nice"});
    l.program = "/usr/bin/setpriv";
    return runToEnd(l);
  };
  const auto times = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  writeFileBytes(work / "fw.bin", "\x11\x22\x33\x44");
  auto r = without({"write", "fw.bin", "--start", "0x100", "--json", "-q"});
  ASSERT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(times(r.err, "prog48: warning: " + warning), 1u) << r.err;
  ASSERT_EQ(schemaFaults(work, r.out), "") << r.out;
  const nlohmann::json lines = nlohmann::json::parse(r.out)["lines"];
  EXPECT_EQ(times(lines.dump(), warning), 1u) << r.out;
  for (const nlohmann::json& line : lines) {
    if (line["text"].get<std::string>().find(warning) != std::string::npos) {
      EXPECT_EQ(line["kind"], "warning");
    }
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"write", "fw.bin", "--start", "0x100", "-n"},
                                               std::vector<std::string>{"read", "d.bin", "--count", "4"}}) {
    r = without(args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
    EXPECT_EQ(r.err.find(warning), std::string::npos) << r.err;
  }
  r = runToEnd(launch({"write", "fw.bin", "--start", "0x200"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(r.err.find(warning), std::string::npos) << r.err;
}

// A read looked up in ROM lists through the device: the dump's entry is
// named, and a list that does not hold it adds its line but never the status.
TEST_F(Prog48OnPpdev, ReadWithListsNamesTheDumpsEntry) {
  std::string program;
  {
    auto guard = folders.fake().lock();
    SimChip& chip = folders.fake().sim().chip();
    for (std::uint16_t a = 0; a < chip.size(); ++a) {
      program.push_back(static_cast<char>((a * 151 + (a >> 7) * 29 + 11) & 0xFF));
      chip.preset(a, static_cast<std::uint8_t>(program.back()));
    }
  }
  writeFileBytes(work / "expected.bin", program);
  const std::string sums = shellOutput(
      "python3 -c 'import sys, zlib, hashlib; b = open(sys.argv[1], \"rb\").read(); "
      "print(\"%08x %s\" % (zlib.crc32(b), hashlib.sha1(b).hexdigest()), end=\"\")' " +
      (work / "expected.bin").string());
  ASSERT_EQ(sums.size(), 49u) << sums;
  writeFileBytes(work / "mame.xml",
                 "<mame><machine name=\"synth\"><description>A synthesizer</description><rom "
                 "name=\"synth.ic7\" size=\"2048\" crc=\"" +
                     sums.substr(0, 8) + "\" sha1=\"" + sums.substr(9) + "\" region=\"mcu\"/></machine></mame>\n");
  writeFileBytes(work / "other.xml",
                 "<datafile><game name=\"other\"><rom name=\"o.bin\" size=\"2048\" "
                 "crc=\"00000000\"/></game></datafile>\n");
  const auto r = runToEnd(launch({"read", "dump.bin", "--dat", "mame.xml", "--dat", "other.xml"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(work / "dump.bin"), program);
  EXPECT_NE(r.err.find("  mame.xml: the dump matches 1 entry\n    synth \"A synthesizer\": rom synth.ic7, region mcu, "
                       "good\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  other.xml: no match; the list holds 1 entry of 2,048 bytes\n"), std::string::npos) << r.err;
}

// read and verify through the device with --roms: a romset folder whose zip
// (made by Python) holds the program with one bit flipped is named as the
// nearest known dump, where the bit is; the status stays the command's.
TEST_F(Prog48OnPpdev, ReadAndVerifyNameTheNearestRomFile) {
  std::string program;
  {
    auto guard = folders.fake().lock();
    SimChip& chip = folders.fake().sim().chip();
    for (std::uint16_t a = 0; a < chip.size(); ++a) {
      program.push_back(static_cast<char>((a * 167 + (a >> 6) * 31 + 5) & 0xFF));
      chip.preset(a, static_cast<std::uint8_t>(program.back()));
    }
  }
  std::string flipped = program;
  flipped[0x2A1] = static_cast<char>(flipped[0x2A1] ^ 0x40);
  std::filesystem::create_directories(work / "romset");
  writeFileBytes(work / "flipped.bin", flipped);
  writeFileBytes(work / "mine.bin", program);
  shellOutput("cd " + work.path().string() +
              " && python3 -c 'import zipfile; z = zipfile.ZipFile(\"romset/synth.zip\", \"w\", "
              "zipfile.ZIP_DEFLATED); z.write(\"flipped.bin\", \"ic7.bin\"); z.close()'");
  const std::string said =
      "  roms: differs from romset/synth.zip:ic7.bin in 1 bit (0x2a1 bit 6): a weak cell, or a bit the read lost\n";
  auto r = runToEnd(launch({"read", "dump.bin", "--roms", "romset"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_EQ(readFileBytes(work / "dump.bin"), program);
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  r = runToEnd(launch({"verify", "mine.bin", "--roms", "romset"}));
  EXPECT_EQ(r.status, ExitStatus::exitedWith(0)) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
}

TEST_F(Prog48OnPpdev, FilesAreCheckedBeforeThePortIsOpened) {
  writeFileBytes(work / "bad.hex", ":0400100001020304E2\n");
  auto r = runDetached(launch({"verify", "bad.hex"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_BAD_IMAGE)) << r->err;
  EXPECT_NE(r->err.find("no end record"), std::string::npos) << r->err;

  Launch closedOutput = launch({"read", "-", "--count", "8"});
  closedOutput.closedStreams = {1};
  r = runDetached(closedOutput);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r->err;
  EXPECT_NE(r->err.find("standard output is closed"), std::string::npos) << r->err;
  // A report that could not be written would leave a script unable to tell whether the chip changed.
  writeFileBytes(work / "fw.bin", "\x01\x02");
  Launch closedReport = launch({"write", "fw.bin", "--json"});
  closedReport.closedStreams = {1};
  r = runDetached(closedReport);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ExitStatus::exitedWith(EXIT_CANNOT_WRITE)) << r->err;
  EXPECT_NE(r->err.find("cannot write the --json report: standard output is closed; nothing done"), std::string::npos)
      << r->err;

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Launch neverComes = launch({"write", "-"});
  neverComes.stdinFd = fds[0];
  neverComes.stderrTo = work / "stderr";
  PtySession s(neverComes);
  std::this_thread::sleep_for(300ms);
  s.sendSignal(SIGINT);
  EXPECT_EQ(s.waitExit(2s), ExitStatus::killedBy(SIGINT));
  EXPECT_NE(readFileBytes(work / "stderr").find("interrupted while reading standard input"), std::string::npos);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(folders.fake().events().empty());
}

// prog48 installed set-user-ID root, run by an ordinary user of group lp
// through the device: every file the user names is opened with the user's
// rights (a root-only image or list is "Permission denied", a root-only folder
// takes no output, before the device is opened where the file comes first),
// and what the run makes once the port is held belongs to the user.
TEST(Prog48SetUserId, OpensEveryFileWithTheUsersRightsThroughTheDevice) {
  const passwd* nobody = ::getpwnam("nobody");
  const group* lp = ::getgrnam("lp");
  if (::geteuid() != 0 || !nobody || !lp) GTEST_SKIP() << "needs root, the user nobody and the group lp";
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  folders.openToOtherUsers();
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  struct statvfs mount {};
  ASSERT_EQ(::statvfs(work.path().c_str(), &mount), 0);
  if (mount.f_flag & ST_NOSUID) GTEST_SKIP() << "the test folder is on a nosuid mount";
  ::chmod(work.path().c_str(), 0777);
  for (const char* name : {"secret.bin", "secret.xml"}) {
    writeFileBytes(work / name, std::string(name).ends_with(".xml") ? "<datafile/>" : "\x5A\xA5");
    ::chmod((work / name).c_str(), 0600);
  }
  writeFileBytes(work / "mine.bin", "\x01\x02");
  std::filesystem::create_directory(work / "shut");
  ::chmod((work / "shut").c_str(), 0700);
  const std::string program = copyOfProgram(PROG48_FAKE_PORT_PATH, work.path());
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  const auto as = [&](const std::vector<std::string>& args) {
    Launch l = fakePortLaunch(folders, work, args);
    l.program = program;
    l.user = std::make_pair(nobody->pw_uid, lp->gr_gid);
    return runToEnd(l);
  };
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
    bool reachesThePort;
  } cases[] = {
      {{"identify", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied", false},
      {{"write", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied", false},
      {{"verify", "secret.bin"}, EXIT_NO_IMAGE, "cannot read secret.bin: Permission denied", false},
      {{"read", "shut/out.bin", "--count", "4"}, EXIT_CANNOT_WRITE, "cannot write shut/out.bin", false},
      {{"verify", "mine.bin", "--dat", "secret.xml"}, EXIT_DIFFERENT, "differ from mine.bin", true},
      {{"read", "made.bin", "--count", "2", "--dat", "secret.xml", "--trace", "t.vcd", "--map", "m.svg"},
       EXIT_DONE,
       "cannot open secret.xml: Permission denied",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::size_t before = folders.fake().events().size();
    const auto r = as(c.args);
    EXPECT_EQ(r.status, ExitStatus::exitedWith(c.status)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(folders.fake().events().size() > before, c.reachesThePort) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(work / "shut"));
  for (const char* name : {"made.bin", "t.vcd", "m.svg"}) {
    struct stat st {};
    ASSERT_EQ(::stat((work / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, nobody->pw_uid) << name;
  }
}

// A list or a map that waits on a FIFO with no other end, through the
// device: SIGTERM ends the run by the signal once the port is given back,
// never with a status of its own; read's output is written by then.
TEST_F(Prog48OnPpdev, AListOrAMapWaitingOnAFifoEndsTheRunByTheSignal) {
  ASSERT_EQ(::mkfifo((work / "l.xml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((work / "m.svg").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"read", "out.bin", "--count", "16", "--dat", "l.xml"}, "interrupted while opening l.xml"},
      {{"blank", "--count", "16", "--map", "m.svg"}, "interrupted while the map m.svg waited for its reader"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Launch l = launch(c.args);
    l.stderrTo = work / "stderr";
    PtySession s(l);
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(s.waitExit(0ms)) << readFileBytes(work / "stderr");
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitExit(5s), ExitStatus::killedBy(SIGTERM)) << readFileBytes(work / "stderr");
    EXPECT_NE(readFileBytes(work / "stderr").find(c.says), std::string::npos) << readFileBytes(work / "stderr");
    expectReleasedAtTheEnd(folders.fake());
  }
  EXPECT_EQ(std::filesystem::file_size(work / "out.bin"), 16u);
}

// read - into a pipe whose reader left: the port is given back, then SIGPIPE
// ends the run with nothing said, and the chip is untouched.
TEST_F(Prog48OnPpdev, AReaderThatLeftEndsTheRunBySigpipeAfterTheRelease) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  Launch l = launch({"read", "-", "--count", "16"});
  l.stdoutFd = ends[1];
  const DetachedResult r = runToEnd(l);
  ::close(ends[1]);
  EXPECT_EQ(r.status, ExitStatus::killedBy(SIGPIPE)) << r.err;
  EXPECT_EQ(r.err, "");
  expectReleasedAtTheEnd(folders.fake());
  auto guard = folders.fake().lock();
  for (std::uint16_t a = 0; a < 16; ++a) {
    const SimChip::Location& cell = folders.fake().sim().chip().location(a);
    EXPECT_EQ(cell.reads, 2) << a;  // both passes ran before the output failed
    EXPECT_TRUE(cell.pulseLengthsNs.empty()) << a;
  }
}

struct CommandSignal : NamedCase {
  int signal;
  ExitStatus status;
};

class SignalDuringWrite : public ::testing::TestWithParam<CommandSignal> {};

// A signal mid-write: the location in hand gets its whole sequence of pulses,
// the port is given back, and only then does the signal end the run, so the
// caller's wait sees a command killed by it (SIGQUIT: exit 131, no core).
TEST_P(SignalDuringWrite, EndsTheRunByTheSignalOnceThePortIsGivenBack) {
  constexpr std::uint16_t LOCATIONS = 12;
  const std::size_t WHOLE_SEQUENCE =
      1 + std::size_t(SIMULATED_CHIP.overprogramFactor);  // a location that takes at the first pulse
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  TempDir work;
  writeFileBytes(work / "fw.bin", std::string(LOCATIONS, '\xA5'));
  Launch launch = fakePortLaunch(folders, work);
  launch.args.insert(launch.args.end(), {"write", "fw.bin"});
  launch.stderrTo = work / "stderr";
  PtySession s(launch);
  const auto pulsed = [&](std::uint16_t a) {
    auto guard = folders.fake().lock();
    return !folders.fake().sim().chip().location(a).pulseLengthsNs.empty();
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pulsed(2) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(pulsed(2)) << readFileBytes(work / "stderr");
  s.sendSignal(GetParam().signal);
  EXPECT_EQ(s.waitExit(5s), GetParam().status) << readFileBytes(work / "stderr");
  EXPECT_NE(readFileBytes(work / "stderr").find("interrupted after programming"), std::string::npos)
      << readFileBytes(work / "stderr");
  expectReleasedAtTheEnd(folders.fake());
  auto guard = folders.fake().lock();
  SimAdapter& sim = folders.fake().sim();
  EXPECT_EQ(sim.contractViolations(), 0) << (sim.violations().empty() ? "" : sim.violations()[0]);
  std::uint16_t done = 0;
  while (done < LOCATIONS && !sim.chip().location(done).pulseLengthsNs.empty()) ++done;
  EXPECT_LT(done, LOCATIONS) << "the signal came after the last location";
  for (std::uint16_t a = 0; a < LOCATIONS; ++a) {
    const SimChip::Location& cell = sim.chip().location(a);
    EXPECT_EQ(cell.pulseLengthsNs.size(), a < done ? WHOLE_SEQUENCE : 0u) << "location " << a;
    for (const std::uint64_t ns : cell.pulseLengthsNs)
      EXPECT_GE(ns, SIMULATED_CHIP.shortestPulseNs()) << "location " << a;
    EXPECT_EQ(cell.value, a < done ? 0xA5 : 0x00) << "location " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWrite,
                         ::testing::Values(CommandSignal{"INT", SIGINT, ExitStatus::killedBy(SIGINT)},
                                           CommandSignal{"TERM", SIGTERM, ExitStatus::killedBy(SIGTERM)},
                                           CommandSignal{"HUP", SIGHUP, ExitStatus::killedBy(SIGHUP)},
                                           CommandSignal{"USR1", SIGUSR1, ExitStatus::killedBy(SIGUSR1)},
                                           CommandSignal{"QUIT", SIGQUIT, ExitStatus::exitedWith(EXIT_QUIT_KEY)}),
                         CaseName());

}  // namespace
}  // namespace prog48::test
