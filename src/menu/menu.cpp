// The menu loop: rest the adapter, show the menu, run the answer's operation.
#include "adapter/adapter_port.h"
#include "menu/operations.h"
#include "system/exit_status.h"

namespace prog48 {

void runMenu(Session& session) {
  Console& console = session.console;
  console.initConsole();
  for (;;) {
    // The rest state holds while the menu is shown and the chip may be swapped.
    session.adapter.restAdapter();
    console.clearScreen();
    console.writeLine("8748/49 programmer by Brennolux");
    console.ioCheck();
    console.writeLine("Insert MicroProcessor");
    console.ioCheck();
    console.writeLine("<W>rite <R>ead <C>ompare <Q>uit");
    console.ioCheck();
    const std::uint8_t answer = console.readChar();
    console.skipLine();
    console.ioCheck();
    const std::uint8_t menuChoice = upperCase(answer);
    if (menuChoice == 'W') programChipFromFile(session);
    if (menuChoice == 'C') compareChipWithFile(session);
    if (menuChoice == 'R') readChipToFile(session);
    if (menuChoice == 'Q') break;
  }
  console.writeLine("Remove MicroProcessor");
  console.ioCheck();
  console.haltProgram(EXIT_QUIT);
}

}  // namespace prog48
