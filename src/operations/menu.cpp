// The menu loop: rest the adapter, show the menu, run the answer's operation.
#include "adapter/adapter_port.h"
#include "operations/operations.h"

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
    session.menuChoice = console.readChar();
    console.skipLine();
    console.ioCheck();
    session.menuChoice = upperCase(session.menuChoice);
    if (session.menuChoice == 'W') programChipFromFile(session);
    if (session.menuChoice == 'C') compareChipWithFile(session);
    if (session.menuChoice == 'R') readChipToFile(session);
    if (session.menuChoice == 'Q') break;
  }
  console.writeLine("Remove MicroProcessor");
  console.ioCheck();
  console.haltProgram(0);
}

}  // namespace prog48
