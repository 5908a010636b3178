// The ppdev backend against a FUSE-served /dev/parportN with the simulated
// adapter behind it: claim order, refusals and their messages, release, and
// the adapter operations over real ioctls.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "adapter/adapter_port.h"
#include "adapter/byte_programming.h"
#include "adapter/chip_location.h"
#include "fake_port_folders.h"
#include "parport/parallel_port.h"
#include "system/exit_status.h"
#include "system/monotonic_clock.h"
#include "testing/named_case.h"

namespace prog48::test {
namespace {

bool isIoctl(const DeviceEvent& e, unsigned cmd) { return e.kind == DeviceEvent::Ioctl && e.cmd == cmd; }
bool isData(const DeviceEvent& e) { return isIoctl(e, PPWDATA) || isIoctl(e, PPWCONTROL) || isIoctl(e, PPRSTATUS); }
bool released(const std::vector<DeviceEvent>& log) {
  return std::any_of(log.begin(), log.end(), [](const DeviceEvent& e) { return e.kind == DeviceEvent::Release; });
}
int count(const std::vector<DeviceEvent>& log, unsigned cmd) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const DeviceEvent& e) { return isIoctl(e, cmd); }));
}

TEST(PpdevPort, ClaimsExclusivelyAndSetsDirectionBeforeAnyAccessThenReleases) {
  FakePortFolders folders;
  folders.addPort("parport0", 0x278);
  folders.addPort("parport1", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0", "parport1"});

  PortOpening opening = openPpdevPort(folders.places(), PortChoice{});
  ASSERT_TRUE(opening.port) << opening.message;
  AdapterPort adapter(*opening.port);
  adapter.restAdapter();
  opening.port->release();
  ASSERT_TRUE(folders.fake().waitFor(released));

  const auto log = folders.fake().events();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].kind, DeviceEvent::Open);
  EXPECT_TRUE(isIoctl(log[1], PPEXCL));
  EXPECT_TRUE(isIoctl(log[2], PPCLAIM));
  EXPECT_TRUE(isIoctl(log[3], PPDATADIR));
  EXPECT_EQ(log[3].value, 0) << "data lines must be outputs";
  // restAdapter's 20 writes and 2 reads, one ioctl each, then the release and the close.
  const auto firstData = std::find_if(log.begin(), log.end(), isData) - log.begin();
  EXPECT_EQ(firstData, 4);
  EXPECT_EQ(count(log, PPWDATA) + count(log, PPWCONTROL), 20);
  EXPECT_EQ(count(log, PPRSTATUS), 2);
  EXPECT_TRUE(isIoctl(log[log.size() - 2], PPRELEASE));
  EXPECT_EQ(log.back().kind, DeviceEvent::Release);
  EXPECT_EQ(folders.fake().accessesOutsideClaim(), 0);
  for (const auto& e : log) EXPECT_EQ(e.result, 0) << "ioctl " << std::hex << e.cmd;

  auto guard = folders.fake().lock();
  EXPECT_EQ(folders.fake().sim().contractViolations(), 0);
  EXPECT_EQ(folders.fake().sim().adapterRegister(REG_MODE), MODE_REST);
}

TEST(PpdevPort, ReadsAndProgramsLocationsThroughTheDevice) {
  FakePortFolders folders;
  folders.addPort("parport0", 888);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  {
    auto guard = folders.fake().lock();
    folders.fake().sim().chip().preset(0x5C3, 0x3C);
    folders.fake().sim().chip().preset(0x7FF, 0xA5);
  }
  PortOpening opening = openPpdevPort(folders.places(), PortChoice{});
  ASSERT_TRUE(opening.port) << opening.message;
  AdapterPort adapter(*opening.port);
  MonotonicClock clock;

  adapter.restAdapter();
  EXPECT_EQ(readLocation(adapter, 0x5C3), 0x3C);
  EXPECT_EQ(readLocation(adapter, 0x7FF), 0xA5);
  EXPECT_EQ(readLocation(adapter, 0x000), 0x00);
  programLocation(adapter, clock, MENU_CHIP, 0x123, 0x5A);
  EXPECT_EQ(readLocation(adapter, 0x123), 0x5A);
  opening.port->release();
  EXPECT_EQ(folders.fake().accessesOutsideClaim(), 0);

  auto guard = folders.fake().lock();
  SimAdapter& sim = folders.fake().sim();
  EXPECT_EQ(sim.contractViolations(), 0) << (sim.violations().empty() ? "" : sim.violations()[0]);
  EXPECT_EQ(sim.chip().value(0x123), 0x5A);
  const auto& pulses = sim.chip().location(0x123).pulseLengthsNs;
  EXPECT_EQ(pulses.size(), 4u);  // one, and three over-programming
  for (auto ns : pulses) EXPECT_GE(ns, SIMULATED_CHIP.shortestPulseNs());
}

struct Refusal : NamedCase {
  std::vector<std::pair<std::string, int>> ports;  // base-address entries
  std::vector<std::string> devices;                // served device nodes
  FakeParport::Faults faults;
  std::vector<std::string> says;  // parts of the message
  bool opens;                     // the device is opened at all
};

class PpdevRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PpdevRefusal, ExplainsInOneOrTwoLinesAndLeavesThePortAlone) {
  const Refusal& c = GetParam();
  FakePortFolders folders;
  for (const auto& [name, base] : c.ports) folders.addPort(name, base);
  PROG48_SERVE_OR_SKIP(folders, c.devices);
  folders.fake().setFaults(c.faults);

  PortOpening opening = openPpdevPort(folders.places(), PortChoice{});
  EXPECT_FALSE(opening.port);
  EXPECT_EQ(opening.status, EXIT_NO_PORT);
  for (const auto& part : c.says) EXPECT_NE(opening.message.find(part), std::string::npos) << opening.message;
  const auto lines = std::count(opening.message.begin(), opening.message.end(), '\n');
  EXPECT_TRUE(lines == 1 || lines == 2) << opening.message;
  EXPECT_EQ(opening.message.back(), '\n');

  auto log = folders.fake().events();
  if (c.opens && c.faults.openError == 0) {
    // A refused claim still closes the device.
    ASSERT_TRUE(folders.fake().waitFor(released));
    log = folders.fake().events();
  }
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const DeviceEvent& e) { return e.kind == DeviceEvent::Open; }),
            c.opens ? 1 : 0);
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), isData));
  EXPECT_EQ(count(log, PPDATADIR), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpdevRefusal,
    ::testing::Values(
        Refusal{"DeviceMissing", {{"parport0", 888}}, {"parport1"}, {}, {"parport0", "ppdev"}, false},
        Refusal{"PermissionDenied",
                {{"parport0", 888}},
                {"parport0"},
                {.openError = EACCES},
                {"Permission denied", "join the group", "lp"},
                true},
        Refusal{"ExclusiveClaimRefused",
                {{"parport0", 888}},
                {"parport0"},
                {.exclError = EBUSY},
                {"another driver", "lp"},
                true},
        Refusal{
            "ClaimRefused", {{"parport0", 888}}, {"parport0"}, {.claimError = EBUSY}, {"another driver", "lp"}, true},
        Refusal{"NoPortAt0x378",
                {{"parport0", 0x278}, {"parport1", 0x3BC}},
                {"parport0", "parport1"},
                {},
                {"no parallel port at 0x378", "/parport0 at 0x278: use --port ", "/parport1 at 0x3bc: use --port "},
                false},
        Refusal{"NoPortAtAll", {}, {"parport0"}, {}, {"no parallel port"}, false}),
    CaseName());

TEST(PortChoice, ADeviceOrABaseAddress) {
  const struct {
    const char* text;
    const char* device;
    std::uint16_t base;
  } cases[] = {{"/dev/parport1", "/dev/parport1", 0x378},
               {"0xd010", "", 0xD010},
               {"$278", "", 0x278},
               {"632", "", 632},
               {"0xfffd", "", 0xFFFD}};
  for (const auto& c : cases) {
    const auto choice = parsePortChoice(c.text);
    ASSERT_TRUE(choice) << c.text;
    EXPECT_EQ(choice->device, c.device) << c.text;
    EXPECT_EQ(choice->base, c.base) << c.text;
    EXPECT_EQ(choice->named, choice->device.empty()) << c.text;
  }
  // Zero, a base whose three registers pass the end of the I/O space, a sign, a word.
  for (const char* text : {"0", "0xfffe", "-0x378", "lpt1", "0x", ""}) EXPECT_FALSE(parsePortChoice(text)) << text;
}

TEST(IoportsListing, NamesHoldersOfTheAdapterRangeOnly) {
  const std::string listing =
      "0000-0cf7 : PCI Bus 0000:00\n"
      "  0278-027a : parport1\n"
      "  0378-037a : parport0\n"
      "  037a-037f : other\n"
      "0000-0000 : hidden\n";
  // The PCI bus window spans the range without holding it; the devices inside it do.
  EXPECT_EQ(holdersOfPorts(listing, 0x378), "parport0, other");
  EXPECT_EQ(holdersOfPorts("  0278-027a : parport1\n  0380-0390 : x\n", 0x378), "");
}

}  // namespace
}  // namespace prog48::test
