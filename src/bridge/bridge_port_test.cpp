// The bridge's host side against the board model in modelled time: the
// frames, the greeting's judgement, the same port accesses as a port at hand
// for a whole write, how far a write got when the board is lost, and the rows
// that take or decline a --port.
#include "bridge/bridge_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adapter/adapter_port.h"
#include "adapter/chip_location.h"
#include "bridge/bridge_frames.h"
#include "bridge/serial_backend.h"
#include "commands/command_rows.h"
#include "commands/commands.h"
#include "parport/parport_backends.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/report.h"
#include "testing/bridge_serving.h"
#include "testing/recording_port.h"
#include "testing/temp_dir.h"

namespace prog48 {
namespace {

using namespace bridge;

constexpr std::uint64_t ROUND_TRIP_NS = 1'000'000;

// A board in modelled time behind a modelled line, with the host's port opened on it.
struct Bridged {
  explicit Bridged(BoardFaults faults = {}) : model(true, std::move(faults)) {
    auto owned = std::make_unique<ModelledBridgeLink>(model, ROUND_TRIP_NS);
    link = owned.get();
    opening = openBridge(
        std::move(owned), [] {}, "/dev/ttyACM0", clock);
    // A failure throws, as the command line's handler does, rather than ending the tests.
    if (ClaimedPort* port = opening.port.get()) {
      port->onFailure([port](const std::string& what) { throw PortFailure{what, port->failureStatus()}; });
    }
  }
  ModelledBoard model;
  ModelledBridgeLink* link = nullptr;
  BridgeClock clock;
  PortOpening opening;
};

TEST(BridgeFrames, CrcAndHuntAgreeWithTheCatalogue) {
  // CRC-16/MCRF4XX (reflected 0x8408, initial FFFF, no final XOR): its check value.
  const std::string check = "123456789";
  EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x6F91);
  // Noise, a start byte whose frame fails its CRC, then a whole frame: the frame is found.
  const std::uint8_t payload[] = {0xA5, 0x01, 0x02};
  std::vector<std::uint8_t> bytes = {0x00, 0xA5, 0x82, 0x07, 0x01, 0x33, 0x12, 0x34};
  const auto frame = encodeFrame(KIND_ACK, 9, payload, sizeof payload);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  FrameReader reader;
  Frame got;
  reader.feed(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(reader.next(got));  // one byte short
  reader.feed(&bytes.back(), 1);
  ASSERT_TRUE(reader.next(got));
  EXPECT_EQ(got.kind, KIND_ACK);
  EXPECT_EQ(got.seq, 9);
  EXPECT_EQ(got.payload, std::vector<std::uint8_t>(payload, payload + 3));
  EXPECT_FALSE(reader.next(got));
}

TEST(BridgeGreeting, ADeviceThatIsNotTheBridgeIsRefusedWithWhatItFound) {
  struct Case {
    BoardFaults faults;
    const char* said;
  };
  BoardFaults silent, garbage, version, name;
  silent.silent = true;
  garbage.garbage = true;
  version.version = 2;
  version.name = "prog48-bridge/2.0";
  name.name = "grbl";
  const Case cases[] = {
      {silent, "/dev/ttyACM0 answered nothing in 3 s: is the bridge firmware flashed?\n"},
      {garbage, "/dev/ttyACM0 sent 18 bytes in 3 s but no greeting of the bridge"},
      {version, "/dev/ttyACM0 runs prog48-bridge/2.0, protocol version 2; this prog48 speaks version 1"},
      {name, "/dev/ttyACM0 greets as grbl, not as prog48-bridge"},
  };
  for (const Case& c : cases) {
    Bridged b(c.faults);
    EXPECT_FALSE(b.opening.port) << c.said;
    EXPECT_EQ(b.opening.status, EXIT_NO_PORT);
    EXPECT_NE(b.opening.message.find(c.said), std::string::npos) << b.opening.message;
    if (&c != &cases[0]) {
      EXPECT_NE(b.opening.message.find("avrdude -p m328p -c arduino -P /dev/ttyACM0 -b 115200 -U "
                                       "flash:w:/usr/share/prog48/prog48-bridge.hex:i"),
                std::string::npos);
    }
  }
}

// The image write programs: a few bytes at the chip's start and end.
std::vector<std::uint8_t> someImage() {
  std::vector<std::uint8_t> image(64);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 1);
  return image;
}

// write through the command table, its image a raw file.
int runWrite(AdapterPort& adapter, Clock& clock, const std::vector<std::uint8_t>& image, const TempDir& dir) {
  const std::string file = dir.file("image.bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  Arguments args;
  args.command = commandNamed("write", "prog48");
  args.file = file;
  args.quiet = true;
  const PreparedCommand prepared = prepareCommand(args);
  EXPECT_FALSE(prepared.failed()) << prepared.message;
  return runCommand(args, prepared, adapter, clock);
}

TEST(BridgePort, AWriteMakesTheSameAccessesAsAPortAtHandAndProgramsTheChip) {
  const std::vector<std::uint8_t> image = someImage();
  TempDir dir;
  // At hand: the simulated adapter on the modelled board's clock.
  BoardTime direct(true);
  SimAdapter sim(direct);
  PassingRecorder atHand(sim);
  AdapterPort nearAdapter(atHand);
  ASSERT_EQ(runWrite(nearAdapter, direct, image, dir), EXIT_DONE);

  // A frame garbled on the line is refused with those behind it, and all go again in order.
  BoardFaults garbled;
  garbled.garbleAt = 60;
  for (const BoardFaults& faults : {BoardFaults{}, garbled}) {
    SCOPED_TRACE(faults.garbleAt);
    Bridged b(faults);
    ASSERT_TRUE(b.opening.port) << b.opening.message;
    // The greeting's rest comes before the run's accesses.
    const std::size_t rest = b.model.pins.accesses.size();
    AdapterPort far(*b.opening.port);
    ASSERT_EQ(runWrite(far, b.clock, image, dir), EXIT_DONE);
    b.opening.port->release();
    const std::vector<PortAccess> run(b.model.pins.accesses.begin() + std::ptrdiff_t(rest),
                                      b.model.pins.accesses.end());
    EXPECT_EQ(run, atHand.accesses);
    for (std::size_t a = 0; a < image.size(); ++a) EXPECT_EQ(b.model.adapter.chip().value(std::uint16_t(a)), image[a]);
    EXPECT_EQ(b.model.adapter.contractViolations(), 0);
  }
}

// What a run said on standard error, line by line.
struct SaidLines {
  SaidLines() {
    report::listen([this](report::Said, std::string_view line) { text += std::string(line) + "\n"; });
  }
  ~SaidLines() { report::listen(nullptr); }
  std::string text;
};

TEST(BridgePort, ABoardLostInTheMiddleOfAWriteEndsItWithWhatTheBoardAcknowledged) {
  struct Case {
    const char* what;
    BoardFaults faults;
    const char* said;
  };
  BoardFaults vanishing, resetting;
  vanishing.vanishAfter = 80;
  resetting.resetAfter = 80;
  const Case cases[] = {
      {"vanishes", vanishing, "/dev/ttyACM0: the board stopped answering"},
      {"resets", resetting, "/dev/ttyACM0: the board started again in the middle of the run"},
  };
  const std::vector<std::uint8_t> image = someImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bridged b(c.faults);
    ASSERT_TRUE(b.opening.port);
    ClaimedPort& port = *b.opening.port;
    AdapterPort adapter(port);
    SaidLines said;
    try {
      runWrite(adapter, b.clock, image, dir);
      ADD_FAILURE() << "the write ended as if the board had answered";
    } catch (const PortFailure& failure) {
      EXPECT_EQ(failure.status, EXIT_NO_PORT);
    }
    port.release();
    EXPECT_NE(said.text.find(c.said), std::string::npos) << said.text;
    // How far, by what the board acknowledged: every location it counts holds its byte.
    const std::string mark = "write ended after programming ";
    const auto at = said.text.find(mark);
    ASSERT_NE(at, std::string::npos) << said.text;
    const int counted = std::stoi(said.text.substr(at + mark.size()));
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, int(image.size()));
    EXPECT_NE(said.text.find(" of 64 locations; the last programmed was " + addressText(std::uint32_t(counted - 1))),
              std::string::npos)
        << said.text;
    for (int a = 0; a < counted; ++a) EXPECT_EQ(b.model.adapter.chip().value(std::uint16_t(a)), image[std::size_t(a)]);
  }
}

TEST(BridgePort, PulsesAreTimedByTheBoardsReportsNotTheHostsClock) {
  // The host's queued waits take none of its own time; the board's reports say each pulse lasted 31 ms.
  BoardFaults slow;
  slow.waitExtraUs = 5875;
  Bridged b(slow);
  ASSERT_TRUE(b.opening.port);
  TempDir dir;
  AdapterPort adapter(*b.opening.port);
  SaidLines said;
  EXPECT_EQ(runWrite(adapter, b.clock, {0x3C, 0x5A}, dir), EXIT_DONE);
  b.opening.port->release();
  // The board timed them: this machine's load is not the cause to name.
  EXPECT_NE(
      said.text.find("write: 8 pulses ran past 30 ms, the longest 31 ms at 0x000: the chip may be damaged by them "
                     "(the bridge board times them on its own timer: a fault of the board or its firmware is "
                     "the likely cause)\n"),
      std::string::npos)
      << said.text;
  EXPECT_EQ(said.text.find("simulated"), std::string::npos) << said.text;
}

TEST(BridgePort, ABoardThatRestedAfterTheHostFellSilentFailsTheNextAccess) {
  Bridged b;
  ASSERT_TRUE(b.opening.port);
  ClaimedPort& port = *b.opening.port;
  AdapterPort adapter(port);
  // More than a frame asked without waiting: full frames go with the sequence left open.
  for (int i = 0; i < 80; ++i) adapter.writeNibble(REG_MODE, MODE_IDLE);
  b.link->idle(2'000'000'000);
  try {
    readLocation(adapter, 0);
    ADD_FAILURE() << "read through a rested board";
  } catch (const PortFailure& failure) {
    EXPECT_NE(failure.what.find("the board rested the adapter"), std::string::npos) << failure.what;
  }
  EXPECT_TRUE(b.model.board.rested());
  // The rest state's accesses were the board's last.
  const auto& seen = b.model.pins.accesses;
  ASSERT_GE(seen.size(), 22u);
  EXPECT_EQ(seen.back(), (PortAccess{true, PortRegister::Data, DATA_LINES_IDLE}));
  EXPECT_EQ(b.model.adapter.adapterRegister(REG_MODE), MODE_REST);
  port.release();
}

TEST(SerialBackend, EachRowTakesItsOwnFormsAndDeclinesTheOthers) {
  PpdevBackend ppdev;
  DirectBackend direct;
  SerialBackend serial;
  for (const char* port : {"serial:/dev/ttyACM0", "serial:/dev/ttyUSB0"}) {
    PortRequest request;
    request.port = port;
    EXPECT_TRUE(ppdev.open(request).declined) << port;
    EXPECT_TRUE(direct.open(request).declined) << port;
    EXPECT_TRUE(serial.takesPort(port));
    EXPECT_TRUE(ppdev.survey(request).text.empty());
  }
  for (const char* port : {"/dev/parport0", "0x378", ""}) {
    PortRequest request;
    request.port = port;
    EXPECT_TRUE(serial.open(request).declined) << port;
    EXPECT_FALSE(serial.takesPort(port));
  }
}

TEST(SerialBackend, PortsListsTheUsbBoardsThatMayCarryTheBridgeFromSysfs) {
  TempDir dir;
  namespace fs = std::filesystem;
  const auto usbDevice = [&](const std::string& path, const char* vendor, const char* product) {
    fs::create_directories(dir / path);
    std::ofstream(dir / path / "idVendor") << vendor << "\n";
    std::ofstream(dir / path / "idProduct") << product << "\n";
  };
  const auto tty = [&](const std::string& name, const std::string& device) {
    fs::create_directories(dir / "class/tty" / name);
    if (!device.empty()) fs::create_directory_symlink(dir / device, dir / "class/tty" / name / "device");
  };
  usbDevice("devices/usb1/1-1", "2341", "0043");
  fs::create_directories(dir / "devices/usb1/1-1/1-1:1.0");
  tty("ttyACM0", "devices/usb1/1-1/1-1:1.0");
  usbDevice("devices/usb1/1-2", "1A86", "7523");  // upper case as some kernels write it
  fs::create_directories(dir / "devices/usb1/1-2/1-2:1.0/ttyUSB0");
  tty("ttyUSB0", "devices/usb1/1-2/1-2:1.0/ttyUSB0");
  usbDevice("devices/usb1/1-3", "046d", "c52b");  // a mouse's receiver
  fs::create_directories(dir / "devices/usb1/1-3/1-3:1.0");
  tty("ttyACM1", "devices/usb1/1-3/1-3:1.0");
  tty("ttyS0", "");
  SerialBackend serial({dir.file("class/tty"), "/dev"});
  const PortListing listing = serial.survey(PortRequest{});
  EXPECT_EQ(listing.text,
            "/dev/ttyACM0: an Arduino Uno (2341:0043); --port serial:/dev/ttyACM0\n"
            "/dev/ttyUSB0: a CH340 (1a86:7523), a USB serial chip: may carry the bridge; --port serial:/dev/ttyUSB0\n");
  EXPECT_EQ(listing.status, EXIT_NO_PORT);  // listed, not reached: no command uses them unnamed
  SerialBackend none({dir.file("nothing"), "/dev"});
  EXPECT_EQ(none.survey(PortRequest{}).text, "no USB board that may carry the bridge (an Arduino Uno or Nano)\n");
}

}  // namespace
}  // namespace prog48
