// Session: what the menu and the operations share for the whole run: the
// console, the adapter, and the program-wide file name and menu answer.
#pragma once

#include <cstdint>
#include <string>

#include "adapter/adapter_port.h"
#include "console/console.h"

namespace prog48 {

struct Session {
  Session(Console& c, AdapterPort& a) : console(c), adapter(a) {}

  Console& console;
  AdapterPort& adapter;
  std::string fileName;          // rewritten by every operation's file-name entry
  std::uint8_t menuChoice = 0;   // the last menu answer, upper-cased; only the menu writes it
};

}  // namespace prog48
