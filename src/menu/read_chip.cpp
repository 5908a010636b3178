// "R": read a range of chip locations into a new image file.
#include <unistd.h>

#include "adapter/chip_location.h"
#include "console/image_file.h"
#include "menu/dialogue.h"
#include "menu/operations.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// The role of the held file that fileName names (an empty name: standard
// output), or empty: creating it would empty the chip file or the trace.
std::string heldRole(const Session& session, const std::string& fileName) {
  const whole_file::NamedFile named =
      fileName.empty() ? whole_file::NamedFile{"-", STDOUT_FILENO} : whole_file::NamedFile{fileName};
  for (const auto& [name, role] : session.held) {
    if (!name.empty() && whole_file::sameFile(named, {name})) return role;
  }
  return {};
}

}  // namespace

void readChipToFile(Session& session) {
  Console& console = session.console;
  const std::uint16_t startAddress = askNumber(console, "starting addres", Checks::Each);
  const std::uint16_t byteCount = askNumber(console, "number of bytes", Checks::Each);
  const std::string fileName = askFileName(console, Checks::Each);

  ImageFile image(console.ioStatus());
  image.assignName(fileName);
  const std::string held = heldRole(session, fileName);
  if (held.empty()) image.createFile();
  const std::string shown = fileName.empty() ? "standard output" : fileName;
  const std::string failure =
      held.empty() ? fileFailure(image, "create") : "cannot create " + shown + ": it is " + held;
  const bool made = held.empty() && console.ioResult() == 0;

  // From here nothing is checked: a failed byte write leaves its code pending,
  // the remaining locations are still read, and the menu ends the program with it.
  if (made) {
    // Addresses wrap past 65535, so the file always holds byteCount bytes.
    std::uint16_t address = startAddress;
    for (std::uint32_t k = 0; k < byteCount; ++k, ++address) {
      const std::uint8_t value = readLocation(session.adapter, address);
      console.writeValue(value);
      image.writeFileByte(value);
    }
    image.closeFile();
  }
  console.writeLine("");
  if (made) console.writeLine("reading successfull!");
  if (!failure.empty()) console.writeLine(failure);
  console.writeLine("");
  console.writeLine("");
  // The menu would clear the reason away at once.
  if (!failure.empty()) waitForKey(console);
}

}  // namespace prog48
