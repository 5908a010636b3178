// Session: what the menu and the operations share for the whole run: the
// console, the adapter, the clock that times its programming pulses and the
// files the run holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "adapter/adapter_port.h"
#include "console/console.h"
#include "system/clock.h"

namespace prog48 {

struct Session {
  Session(Console& c, AdapterPort& a, Clock& k) : console(c), adapter(a), clock(k) {}

  Console& console;
  AdapterPort& adapter;
  Clock& clock;
  // The files the run keeps open for itself, each with its role ("the chip
  // file", "the trace"): R never creates over one of them.
  std::vector<std::pair<std::string, std::string>> held;
};

}  // namespace prog48
