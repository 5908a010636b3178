// "W": program every byte of an image file into the chip.
#include "adapter/byte_programming.h"
#include "console/image_file.h"
#include "menu/dialogue.h"
#include "menu/operations.h"

namespace prog48 {

// Both answers are taken before the file is opened. Bytes then go one at a time from file to chip
// to console, so a file is never held whole in memory. If the open fails, the loop is skipped and
// the reason is printed below.
void programChipFromFile(Session& session) {
  Console& console = session.console;
  const std::uint16_t startAddress = askNumber(console, "starting addres", Checks::Each);
  const std::string fileName = askFileName(console, Checks::Each);

  ImageFile image(console.ioStatus());
  image.assignName(fileName);
  image.openFile();
  const std::string failure = fileFailure(image, "open");
  if (console.ioResult() == 0) {
    const std::uint32_t recordCount = recordCountOf(image.fileSize());
    console.ioCheck();
    for (std::uint32_t index = 1; index <= recordCount; ++index) {
      std::uint8_t byte = 0;
      image.readFileByte(byte);
      console.ioCheck();
      // The index counts from 1, so record 1 lands on the starting address itself. The cast wraps
      // the sum to 16 bits: from 65535, record 2 goes to address 0.
      programLocation(session.adapter, session.clock, MENU_CHIP, static_cast<std::uint16_t>(startAddress + index - 1),
                      byte);
      console.writeValue(byte);
      console.ioCheck();
    }
    image.closeFile();
    console.ioCheck();
  }
  console.writeLine("");
  console.ioCheck();
  if (!failure.empty()) {
    console.writeLine(failure);
    console.ioCheck();
  }
  console.writeLine("");
  console.ioCheck();
  // The menu would clear the reason away at once.
  if (!failure.empty()) waitForKey(console);
}

}  // namespace prog48
