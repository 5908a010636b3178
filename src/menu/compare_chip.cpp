// "C": compare the chip with an image file, show the verdict, wait for a key.
#include "adapter/chip_location.h"
#include "console/image_file.h"
#include "menu/dialogue.h"
#include "menu/operations.h"

namespace prog48 {

void compareChipWithFile(Session& session) {
  Console& console = session.console;
  bool mismatchFound = false;
  // The dialogue is not checked: a bad entry leaves its code, the rest of the
  // dialogue does nothing under it, and the open below fetches it.
  const std::uint16_t startAddress = askNumber(console, "starting addres", Checks::None);
  const std::string fileName = askFileName(console, Checks::None);

  ImageFile image(console.ioStatus());
  image.assignName(fileName);
  image.openFile();
  // A code left by the dialogue is fetched here too, but only the open's own failure is named.
  const std::string failure = fileFailure(image, "open");
  const std::uint16_t opened = console.ioResult();
  if (opened == 0) {
    // Counted as the programming operation counts, so whatever it programs is compared.
    const std::uint32_t recordCount = recordCountOf(image.fileSize());
    console.ioCheck();
    for (std::uint32_t index = 1; index <= recordCount; ++index) {
      const std::uint8_t chipByte = readLocation(session.adapter, static_cast<std::uint16_t>(startAddress + index - 1));
      console.writeValue(chipByte);
      console.ioCheck();
      std::uint8_t fileByte = 0;
      image.readFileByte(fileByte);
      console.ioCheck();
      if (chipByte != fileByte) mismatchFound = true;
    }
    image.closeFile();
    console.ioCheck();
  }
  console.writeLine("");
  console.ioCheck();
  if (opened == 0) {
    console.writeLine(mismatchFound ? "found error" : "programming succesfull!");
    console.ioCheck();
  } else if (!failure.empty()) {
    console.writeLine(failure);
    console.ioCheck();
  }
  waitForKey(console);
}

}  // namespace prog48
