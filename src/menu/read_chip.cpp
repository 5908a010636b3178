// "R": read a range of chip locations into a new image file.
#include "adapter/chip_location.h"
#include "console/image_file.h"
#include "menu/dialogue.h"
#include "menu/operations.h"

namespace prog48 {

void readChipToFile(Session& session) {
  Console& console = session.console;
  const std::uint16_t startAddress = askNumber(console, "starting addres", Checks::Each);
  const std::uint16_t byteCount = askNumber(console, "number of bytes", Checks::Each);
  const std::string fileName = askFileName(console, Checks::Each);

  ImageFile image(console.ioStatus());
  image.assignName(fileName);
  image.createFile();
  const std::string failure = fileFailure(image, "create");
  const std::uint16_t created = console.ioResult();

  // From here nothing is checked: a failed byte write leaves its code pending,
  // the remaining locations are still read, and the menu ends the program with it.
  if (created == 0) {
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
  if (created == 0) console.writeLine("reading successfull!");
  if (!failure.empty()) console.writeLine(failure);
  console.writeLine("");
  console.writeLine("");
  // The menu would clear the reason away at once.
  if (!failure.empty()) waitForKey(console);
}

}  // namespace prog48
