// Session: what the menu and the operations share for the whole run: the
// console, the adapter and the clock that times its programming pulses.
#pragma once

#include "adapter/adapter_port.h"
#include "console/console.h"
#include "system/clock.h"

namespace prog48 {

struct Session {
  Session(Console& c, AdapterPort& a, Clock& k) : console(c), adapter(a), clock(k) {}

  Console& console;
  AdapterPort& adapter;
  Clock& clock;
};

}  // namespace prog48
