// Every row of the programs' tables of port backends taken through its whole
// life (its options taken, its survey, its opening, its release, and an
// opening again to show the release gave the port back) at places of the
// test's own: ppdev's /dev/parport0 served through FUSE, direct access's
// kernel listings in a folder that says a driver holds the range, the bridge
// board's model on a pseudo-terminal, the simulator's chip file in a folder.
// No real port is reached, as root or not, and no row leaves a descriptor open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "app/prog48_backends.h"
#include "fake_port_folders.h"
#include "sim/sim_backend.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "testing/bridge_serving.h"
#include "testing/temp_dir.h"

namespace prog48::test {
namespace {

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct RowAtItsPlace {
  const char* name;
  PortBackend* row;
  PortRequest request;
  bool opens;        // false: the place refuses it before any port is reached
  const char* said;  // in the survey's text
};

TEST(PortRows, EachRowSurveysOpensAndReleasesAtTheTestsPlacesOnly) {
  // The process's own wake-up pipe, made once at the start as the program makes it.
  interrupt_signals::install();
  // ppdev: the kernel lists parport0 at 0x378, and its device is the test's.
  FakePortFolders folders;
  folders.addPort("parport0", 0x378);
  PROG48_SERVE_OR_SKIP(folders, {"parport0"});
  PpdevBackend ppdev(folders.places());

  // Direct access: no port listed, and the listing of I/O ranges says a driver
  // holds 0x378, so the row refuses before it asks the kernel for the range.
  TempDir directRoot("prog48-direct-place");
  std::filesystem::create_directory(directRoot / "parport");
  std::ofstream(directRoot / "ioports") << "0378-037a : parport_pc\n";
  PortPlaces directPlaces = withTestPlaces(PortPlaces{}, directRoot.path());
  directPlaces.baseAddrDir = (directRoot / "parport").string();
  directPlaces.deviceDir = directRoot.path().string();
  directPlaces.lockDirs = {directRoot.path().string()};
  directPlaces.privileged = false;
  DirectBackend direct(directPlaces);

  // The bridge board's model on a pseudo-terminal, USB devices looked for in the test's folder.
  BridgePty board;
  TempDir serialRoot("prog48-serial-place");
  bridge::SerialBackend serial(bridge::SerialPlaces{serialRoot.path().string(), serialRoot.path().string()});

  // The simulator's chip file in the test's folder.
  TempDir simRoot("prog48-sim-place");
  SimBackend sim;

  PortRequest parallel;
  parallel.chip = "8749";
  PortRequest base = parallel;
  base.port = "0x378";
  PortRequest onBoard = parallel;
  onBoard.port = "serial:" + board.path();
  PortRequest chipFile = parallel;
  chipFile.values["--chip-file"] = simRoot.file("c.bin");
  chipFile.files.emplace_back(simRoot.file("c.bin"), "the chip file");
  chipFile.chipWrites = true;

  const std::vector<RowAtItsPlace> rows = {
      {"ppdev", &ppdev, parallel, true, "parport0"},
      {"direct", &direct, base, false, "is held by parport_pc"},
      {"serial", &serial, onBoard, true, "the bridge answered"},
      {"sim", &sim, chipFile, true, "the simulated adapter"},
  };

  // The rows above are every row the programs have: a new one needs its place here.
  Prog48Rows prog48Rows;
  SimBackend simRow;
  std::set<std::type_index> programs, tested;
  for (const PortBackend* r : prog48Rows.backends().rows) programs.insert(typeid(*r));
  for (const PortBackend* r : simulatorBackends(simRow).rows) programs.insert(typeid(*r));
  for (const RowAtItsPlace& r : rows) tested.insert(typeid(*r.row));
  EXPECT_EQ(tested, programs);

  for (const RowAtItsPlace& r : rows) {
    SCOPED_TRACE(r.name);
    const std::size_t before = openDescriptors();
    ASSERT_FALSE(r.row->configure(r.request).failed());
    const PortListing survey = r.row->survey(r.request);
    EXPECT_NE(survey.text.find(r.said), std::string::npos) << survey.text;
    EXPECT_EQ(survey.status, r.opens ? EXIT_DONE : EXIT_NO_PORT) << survey.text;
    for (int time = 0; time < 2; ++time) {
      PortOpening opening = r.row->open(r.request);
      if (!r.opens) {
        EXPECT_FALSE(opening.port);
        EXPECT_FALSE(opening.declined);
        EXPECT_NE(opening.message.find(r.said), std::string::npos) << opening.message;
        break;
      }
      ASSERT_TRUE(opening.port) << "opening " << time + 1 << ": " << opening.message;
      opening.port->release();
    }
    EXPECT_EQ(openDescriptors(), before);
  }
  // ppdev's device saw each opening claimed and released.
  int opens = 0, releases = 0;
  for (const DeviceEvent& e : folders.fake().events()) {
    opens += e.kind == DeviceEvent::Open;
    releases += e.kind == DeviceEvent::Release;
  }
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(releases, opens);
}

}  // namespace
}  // namespace prog48::test
