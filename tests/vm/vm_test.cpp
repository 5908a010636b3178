// prog48 on a real Linux kernel: Debian's kernel boots in QEMU with its own
// parport_pc, ppdev and lp drivers (or none, for direct port I/O), and QEMU's
// parallel port passes the guest's port accesses through to a FUSE-served
// ppdev device on this host, with the simulated adapter and chip behind it.
// The guest's serial console is the terminal prog48 runs on; this test types
// on it and reads the lines the guest's init reports (@@...).
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/io_codes.h"
#include "fake_port_folders.h"
#include "pty_harness.h"
#include "system/exit_status.h"

namespace prog48::test {
namespace {

constexpr const char* MENU = "<W>rite <R>ead <C>ompare <Q>uit";
constexpr std::chrono::milliseconds VM_DEADLINE = 60s;
const std::string FOUR = "\x5A\xC3\x81\x7E";  // /img/four.bin

// KERNEL= and MODULES= as the guest fixture wrote them.
std::map<std::string, std::string> guestFiles() {
  std::map<std::string, std::string> values;
  std::ifstream in(PROG48_VM_GUEST_ENV);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The images the scenarios program: /img/four.bin and /img/fw.hex (0x10..0x13).
const std::string FW_HEX = ":040010001122334442\n:00000001FF\n";

// One initramfs for every scenario: the scenario is named on the kernel command line.
const std::string& initramfs() {
  static const std::string path = [] {
    static TempDir dir("prog48-vm-initramfs");
    std::filesystem::create_directory(dir / "img");
    writeFileBytes(dir / "img" / "four.bin", FOUR);
    writeFileBytes(dir / "img" / "fw.hex", FW_HEX);
    const std::string out = dir.file("initramfs.gz");
    const std::string command = std::string("bash ") + PROG48_VM_DIR + "/initramfs.sh " + out + " " + PROG48_PATH +
                                " " + guestFiles()["MODULES"] + " " + PROG48_VM_DIR + "/init.sh " + dir.file("img");
    if (std::system(command.c_str()) != 0) return std::string();
    return out;
  }();
  return path;
}

struct Boot {
  const char* scenario;
  int iobase = 0x378;
  const char* irq = "none";  // parport_pc's irq= (QEMU's port has IRQ 7)
};

class VirtualMachine {
 public:
  explicit VirtualMachine(const Boot& boot) {
    folders_.addPort("host-parport", boot.iobase);  // not used by the guest; the folder layout wants one
    std::string why;
    if (!folders_.serve({"parport0"}, why)) throw std::runtime_error("FUSE cannot be mounted here: " + why);
    const auto guest = guestFiles();
    if (guest.count("KERNEL") == 0 || initramfs().empty()) throw std::runtime_error("the guest is not prepared");
    char io[16];
    std::snprintf(io, sizeof io, "0x%x", unsigned(boot.iobase));
    Launch launch;
    launch.program = PROG48_QEMU;
    launch.args = {"-accel",
                   "tcg",
                   "-m",
                   "256",
                   "-nodefaults",
                   "-display",
                   "none",
                   "-no-reboot",
                   "-chardev",
                   "stdio,id=console,signal=off",
                   "-serial",
                   "chardev:console",
                   "-kernel",
                   guest.at("KERNEL"),
                   "-initrd",
                   initramfs(),
                   "-append",
                   std::string("console=ttyS0 panic=-1 quiet prog48.scenario=") + boot.scenario + " prog48.io=" + io +
                       " prog48.irq=" + boot.irq,
                   "-chardev",
                   "parallel,id=pp0,path=" + (folders_.deviceDir() / "parport0").string(),
                   "-device",
                   std::string("isa-parallel,chardev=pp0,irq=7,iobase=") + io};
    launch.columns = 80;
    launch.rows = 25;
    session_ = std::make_unique<PtySession>(launch);
  }
  ~VirtualMachine() {
    if (::testing::Test::HasFailure()) std::cerr << "guest console:\n" << session_->transcript() << "\n";
  }

  // Waits for text after what was already expected, and moves past it.
  ::testing::AssertionResult expect(const std::string& text) {
    const bool seen = session_->waitForTranscript(
        [&](const std::string& t) { return t.find(text, cursor_) != std::string::npos; }, VM_DEADLINE);
    if (!seen) return ::testing::AssertionFailure() << "the guest never showed \"" << text << "\"";
    cursor_ = session_->transcript().find(text, cursor_) + text.size();
    return ::testing::AssertionSuccess();
  }
  // The rest of the next @@NAME line, once the whole line is there.
  std::string report(const std::string& name) {
    const std::string marker = "@@" + name;
    const auto lineEnd = [&](const std::string& t) {
      const auto at = t.find(marker, cursor_);
      return at == std::string::npos ? std::string::npos : t.find('\r', at);
    };
    if (!session_->waitForTranscript([&](const std::string& t) { return lineEnd(t) != std::string::npos; },
                                     VM_DEADLINE)) {
      ADD_FAILURE() << "the guest never reported " << marker;
      return "(no " + marker + ")";
    }
    const std::string& t = session_->transcript();
    const auto end = lineEnd(t);
    const auto from = t.find(marker, cursor_) + marker.size();
    std::string rest = t.substr(from, end - from);
    cursor_ = end;
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
  }
  int status() { return std::atoi(report("STATUS").c_str()); }
  // Waits for the prompt, then types the keys.
  void answer(const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(expect(prompt));
    session_->type(keys);
  }
  // At READY: what the kernel's probing did is behind us; the adapter is judged from here.
  void startJudging() {
    ASSERT_EQ(report("READY"), "");
    eventsBefore_ = folders_.fake().events().size();
    {
      auto guard = folders_.fake().lock();
      violationsBefore_ = folders_.fake().sim().contractViolations();
    }
    session_->type("go\r");
  }
  int newViolations() {
    auto guard = folders_.fake().lock();
    return folders_.fake().sim().contractViolations() - violationsBefore_;
  }
  std::string firstNewViolation() {
    auto guard = folders_.fake().lock();
    const auto& v = folders_.fake().sim().violations();
    return v.size() > std::size_t(violationsBefore_) ? v[std::size_t(violationsBefore_)] : "";
  }
  // Control bytes that reached the port since READY.
  std::vector<std::uint8_t> controlWrites() {
    const auto events = folders_.fake().events();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = eventsBefore_; i < events.size(); ++i) {
      if (events[i].kind == DeviceEvent::Ioctl && events[i].cmd == PPWCONTROL) bytes.push_back(events[i].value);
    }
    return bytes;
  }
  std::uint8_t chip(std::uint16_t address) {
    auto guard = folders_.fake().lock();
    return folders_.fake().sim().chip().value(address);
  }
  void preset(std::uint16_t address, const std::string& bytes) {
    auto guard = folders_.fake().lock();
    for (std::size_t i = 0; i < bytes.size(); ++i)
      folders_.fake().sim().chip().preset(static_cast<std::uint16_t>(address + i), static_cast<std::uint8_t>(bytes[i]));
  }
  // Every pulse the chip saw, in milliseconds.
  std::vector<double> pulsesMs() {
    auto guard = folders_.fake().lock();
    std::vector<double> ms;
    for (std::uint16_t a = 0; a < SIMULATED_CHIP.locations; ++a) {
      for (const auto ns : folders_.fake().sim().chip().location(a).pulseLengthsNs) ms.push_back(double(ns) / 1e6);
    }
    return ms;
  }
  void type(const std::string& keys) { session_->type(keys); }
  // The guest powered off after its last report.
  void expectPoweredOff() {
    EXPECT_TRUE(expect("@@DONE"));
    EXPECT_EQ(session_->waitExit(VM_DEADLINE), ExitStatus::exitedWith(0));
  }

  // W of /img/four.bin at the address, then C of it (the verdict and the key), then Q.
  void programCompareQuit(const std::string& address) {
    answer(MENU, "W\r");
    answer("starting addres", address + "\r");
    answer("filename", "/img/four.bin\r");
    answer(MENU, "C\r");
    answer("starting addres", address + "\r");
    answer("filename", "/img/four.bin\r");
    ASSERT_TRUE(expect("programming succesfull!"));
    type("x");
    answer(MENU, "\rQ\r");  // x and Enter: an answer that shows the menu again
    ASSERT_TRUE(expect("Remove MicroProcessor"));
  }

 private:
  FakePortFolders folders_;
  std::unique_ptr<PtySession> session_;
  std::size_t cursor_ = 0;
  int violationsBefore_ = 0;
  std::size_t eventsBefore_ = 0;
};

std::string describePulses(const std::vector<double>& ms) {
  if (ms.empty()) return "no pulses";
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  char text[160];
  std::snprintf(text, sizeof text, "%zu pulses: min %.3f, median %.3f, max %.3f ms", sorted.size(), sorted.front(),
                sorted[sorted.size() / 2], sorted.back());
  return text;
}

void expectNoShortPulse(VirtualMachine& vm) {
  const auto ms = vm.pulsesMs();
  ASSERT_FALSE(ms.empty());
  EXPECT_GE(*std::min_element(ms.begin(), ms.end()), 25.0) << describePulses(ms);
  std::cout << "pulses through the guest: " << describePulses(ms) << "\n";
  ::testing::Test::RecordProperty("pulses", describePulses(ms));
}

class PpdevAsRoot : public ::testing::TestWithParam<const char*> {};

// R, W, C and Q through the kernel's ppdev; the port given back after Q, a
// run-time error and Ctrl-C. Once without the port's interrupt, once with it.
TEST_P(PpdevAsRoot, TheWholeDialogueAndThePortGivenBackOnEveryEnding) {
  VirtualMachine vm({"ppdev-root", 0x378, GetParam()});
  const std::string stored = "\x12\x34\x56\x78\x9A\xBC\xDE\xF0";
  vm.preset(0x40, stored);
  EXPECT_TRUE(vm.report("PORT").starts_with("888"));
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  vm.answer(MENU, "R\r");
  vm.answer("starting addres", "64\r");
  vm.answer("number of bytes", "8\r");
  vm.answer("filename", "/tmp/out.bin\r");
  ASSERT_NO_FATAL_FAILURE(vm.programCompareQuit("$200"));
  EXPECT_EQ(vm.status(), 0);
  EXPECT_EQ(vm.report("READ"), "12 34 56 78 9a bc de f0");
  EXPECT_EQ(vm.report("ACTIVE"), "none");
  for (std::size_t i = 0; i < FOUR.size(); ++i)
    EXPECT_EQ(vm.chip(std::uint16_t(0x200 + i)), std::uint8_t(FOUR[i])) << i;
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();

  vm.answer(MENU, "R\r");  // a bad number is a checked failure
  vm.answer("starting addres", "x\r");
  EXPECT_EQ(vm.status(), ERR_BAD_NUMBER);
  EXPECT_EQ(vm.report("ACTIVE"), "none");
  vm.answer(MENU, "\x03");
  EXPECT_EQ(vm.status(), EXIT_INTERRUPTED);
  EXPECT_EQ(vm.report("ACTIVE"), "none");
  vm.expectPoweredOff();
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();

  const auto control = vm.controlWrites();
  const auto withBit4 = std::count_if(control.begin(), control.end(), [](std::uint8_t b) { return (b & 0x10) != 0; });
  std::cout << "irq=" << GetParam() << ": " << control.size() << " control writes reached the port, " << withBit4
            << " with bit 4 (interrupt enable) set\n";
  if (std::string(GetParam()) == "7") {
    EXPECT_GT(withBit4, 0);  // the driver keeps the interrupt enabled; no pin carries it
  } else {
    EXPECT_EQ(withBit4, 0);
  }
  expectNoShortPulse(vm);
}

INSTANTIATE_TEST_SUITE_P(Interrupt, PpdevAsRoot, ::testing::Values("none", "7"),
                         [](const auto& info) { return std::string("irq_") + info.param; });

// /dev/parport0 as a udev rule leaves it (root:lp, 0660): a member of lp gets
// the whole dialogue, anyone else 252 and the advice to join lp.
TEST(PpdevAsAnOrdinaryUser, WorksInGroupLpAndIsAdvisedOtherwise) {
  VirtualMachine vm({"ppdev-user"});
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  ASSERT_NO_FATAL_FAILURE(vm.programCompareQuit("$300"));
  EXPECT_EQ(vm.status(), 0);
  EXPECT_EQ(vm.report("ACTIVE"), "none");
  EXPECT_EQ(vm.chip(0x303), 0x7E);
  EXPECT_TRUE(vm.expect("join the group that owns /dev/parport0 (lp), then log in again"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.expectPoweredOff();
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();
}

// With lp loaded, ppdev's exclusive claim is refused: 252, the driver the kernel
// names and the advice to unload it, no hang.
TEST(PrinterDriverHoldsThePort, EndsWith252AndTheAdviceToUnloadLp) {
  VirtualMachine vm({"printer-driver"});
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  EXPECT_TRUE(vm.expect("the kernel has lp registered on the port"));
  EXPECT_TRUE(vm.expect("unload it (rmmod lp)"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.expectPoweredOff();
}

// No parport driver at all: ioperm and the processor's port instructions. An
// ordinary user is told the kernel's refusal by `ports` and by a command, and
// leaves no lock file; root reaches the port, and so does an install
// set-user-ID root for an ordinary user, who holds no root once the port is
// reached and whose files are read with the user's rights.
TEST(DirectPortIo, AsRootAndSetUserIdRootWithNoRootLeftAtTheMenu) {
  VirtualMachine vm({"direct"});
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  const std::string refused =
      "the kernel refuses direct access to 0x378 (ioperm: EPERM, Operation not permitted): it needs root or "
      "CAP_SYS_RAWIO";
  EXPECT_TRUE(vm.expect(refused));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_TRUE(vm.expect(refused));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_EQ(vm.report("LOCKS"), "");
  EXPECT_TRUE(
      vm.expect("prog48 would reach the port at 0x378 directly (without --port): the kernel grants ioperm, "
                "given back at once, no register touched; no driver holds it"));
  EXPECT_EQ(vm.status(), 0);
  ASSERT_NO_FATAL_FAILURE(vm.programCompareQuit("$100"));
  EXPECT_EQ(vm.status(), 0);
  EXPECT_EQ(vm.chip(0x100), 0x5A);
  EXPECT_TRUE(vm.expect(MENU));  // the set-user-ID run
  const std::string ids = vm.report("IDS");
  EXPECT_EQ(ids, "Uid: 1000 1000 1000 1000 Gid: 1000 1000 1000 1000") << ids;
  vm.type("Q\r");
  EXPECT_EQ(vm.status(), 0);
  EXPECT_TRUE(vm.expect("cannot read /tmp/secret.hex: Permission denied"));
  EXPECT_EQ(vm.status(), EXIT_NO_IMAGE);
  EXPECT_TRUE(vm.expect("prog48 drives directly only the parallel ports at 0x378, 0x278 and 0x3bc, not 0x300"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_TRUE(vm.expect("cannot open /root/key: Permission denied"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.expectPoweredOff();
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();
  expectNoShortPulse(vm);
}

// A port only at 0x278: `ports` lists it and ends with 252, since a command
// without --port would not reach it; the menu without --port says which
// --port selects it and ends with 252; --port by address and by device for
// the menu, then a command-line write and verify.
TEST(PortOnlyAt0x278, RefusedWithoutPortAndDrivenWithIt) {
  VirtualMachine vm({"base-278", 0x278});
  EXPECT_TRUE(vm.report("PORT").starts_with("632"));
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  EXPECT_TRUE(vm.expect("/dev/parport0 (parport0) at 0x278"));
  EXPECT_TRUE(vm.expect("no listed port is at 0x378: name one with --port or PROG48_PORT"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_TRUE(vm.expect("no parallel port at 0x378; found /dev/parport0 at 0x278: use --port /dev/parport0"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  ASSERT_NO_FATAL_FAILURE(vm.programCompareQuit("$40"));
  EXPECT_EQ(vm.status(), 0);
  vm.answer(MENU, "Q\r");
  EXPECT_EQ(vm.status(), 0);
  EXPECT_TRUE(vm.expect("write: 4 programmed, 0 skipped, 0 failed; 16 pulses"));
  EXPECT_EQ(vm.status(), 0);
  EXPECT_TRUE(vm.expect("verify: the chip equals /img/fw.hex at all 4 locations"));
  EXPECT_EQ(vm.status(), 0);
  vm.expectPoweredOff();
  EXPECT_EQ(vm.chip(0x43), 0x7E);
  EXPECT_EQ(vm.chip(0x13), 0x44);
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();
  expectNoShortPulse(vm);
}

// Two runs at once: the second is refused at once with 252, named for what
// holds the port: another program through ppdev, another run reached directly;
// `ports` says the same. A lock another program holds is named as that program's.
TEST(TwoRuns, TheSecondIsRefusedWhetherThroughPpdevOrDirect) {
  VirtualMachine vm({"two-runs"});
  ASSERT_NO_FATAL_FAILURE(vm.startJudging());
  EXPECT_TRUE(vm.expect(MENU));
  EXPECT_TRUE(vm.expect("another program is using the port (ppdev0 holds it)"));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.type("Q\r");
  EXPECT_EQ(vm.status(), 0);
  EXPECT_TRUE(vm.expect(MENU));
  EXPECT_TRUE(vm.expect("another run of prog48 drives the port at 0x378 directly (process "));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_TRUE(vm.expect("  but not now: another run of prog48 drives the port at 0x378 directly (process "));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.type("Q\r");
  EXPECT_EQ(vm.status(), 0);
  const std::string other =
      "(flock), not a run of prog48, holds /run/lock/prog48-port-0x378.lock, the lock of the "
      "port at 0x378";
  EXPECT_TRUE(vm.expect("prog48: process "));
  EXPECT_TRUE(vm.expect(other));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  EXPECT_TRUE(vm.expect("  but not now: process "));
  EXPECT_TRUE(vm.expect(other));
  EXPECT_EQ(vm.status(), EXIT_NO_PORT);
  vm.expectPoweredOff();
  EXPECT_EQ(vm.newViolations(), 0) << vm.firstNewViolation();
}

}  // namespace
}  // namespace prog48::test
