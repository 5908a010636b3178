// Progress of a command on standard error, when that is a terminal: a bar with
// the locations done, the share, the time taken and the time still to go,
// fitted to the terminal's width (the bar goes first, then the times). It is
// redrawn in place at most every REDRAW_NS and cleared when the command ends;
// under TERM=dumb (or none) with spaces instead of escape sequences.
#pragma once

#include <cstdint>
#include <string>

#include "system/clock.h"

namespace prog48 {

class Progress {
 public:
  static constexpr std::uint64_t REDRAW_NS = 100'000'000;

  // shown: draw at all (standard error is a terminal and not --quiet).
  Progress(bool shown, std::string label, std::uint32_t total, Clock& clock);
  ~Progress() { clear(); }

  // done of total; remainingNs: the time still to go as the caller knows it,
  // or -1 to take it from the rate so far.
  void update(std::uint32_t done, std::int64_t remainingNs = -1);
  // Takes the bar off the screen (before a message, and at the end).
  void clear();

 private:
  bool shown_;
  std::string label_;
  std::uint32_t total_;
  Clock& clock_;
  std::uint64_t startNs_;
  std::uint64_t drawnNs_ = 0;
  bool onScreen_ = false;
  std::size_t drawnWidth_ = 0;  // the widest line drawn since the last clear
};

// "1:05" (minutes and seconds), or "1:02:03" past an hour.
std::string clockTime(std::uint64_t ns);

}  // namespace prog48
