// Progress: one line redrawn in place with a carriage return, never wider
// than the terminal, so a redraw never wraps onto a new line.
#include "commands/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "system/standard_streams.h"

namespace prog48 {

std::string clockTime(std::uint64_t ns) {
  const std::uint64_t s = ns / 1'000'000'000u;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
  }
  return text;
}

namespace {

// TERM unset or dumb: no escape sequences, only carriage returns and spaces.
bool plainTerminal() {
  const char* term = std::getenv("TERM");
  return !term || !*term || std::string_view(term) == "dumb";
}

// Text joined by appending: GCC 12 warns falsely (-Wrestrict) on "x" + std::string here.
template <typename... Parts>
std::string joined(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

// The widest of bar, then figures without the bar, then without the times,
// that fits in room columns (a line one short of the width never wraps).
std::string fitted(const std::string& label, std::uint32_t done, std::uint32_t total, unsigned percent,
                   const std::string& elapsed, const std::string& left, int room) {
  const std::string share = joined(std::string(" "), std::to_string(percent), "%");
  const std::string counts = joined(std::string(" "), std::to_string(done), "/", std::to_string(total), share);
  const std::string times = joined(std::string(" "), elapsed, " elapsed, ", left, " left");
  const int barRoom = room - static_cast<int>(label.size() + 3 + counts.size() + times.size());
  if (barRoom >= 10) {
    const int width = std::min(barRoom, 40);
    const int full = total == 0 ? width : static_cast<int>(std::uint64_t{done} * unsigned(width) / total);
    return joined(label, " [", std::string(std::size_t(full), '#'), std::string(std::size_t(width - full), '.'), "]",
                  counts, times);
  }
  for (const std::string& line : {joined(label, counts, times), joined(label, counts), joined(label, share)}) {
    if (static_cast<int>(line.size()) <= room) return line;
  }
  return joined(label, share).substr(0, std::size_t(std::max(room, 0)));
}

}  // namespace

Progress::Progress(bool shown, std::string label, std::uint32_t total, Clock& clock)
    : shown_(shown), label_(std::move(label)), total_(total), clock_(clock), startNs_(clock.nowNs()) {}

void Progress::update(std::uint32_t done, std::int64_t remainingNs) {
  if (!shown_) return;
  const std::uint64_t now = clock_.nowNs();
  if (onScreen_ && now - drawnNs_ < REDRAW_NS && done < total_) return;
  drawnNs_ = now;
  const std::uint64_t elapsed = now - startNs_;
  if (remainingNs < 0) {
    remainingNs = done == 0 ? 0 : static_cast<std::int64_t>(static_cast<double>(elapsed) * (total_ - done) / done);
  }
  const unsigned percent = total_ == 0 ? 100 : static_cast<unsigned>(std::uint64_t{done} * 100 / total_);
  const int room = standard_streams::errorColumns() - 1;
  const std::string line = fitted(label_, done, total_, percent, clockTime(elapsed),
                                  clockTime(static_cast<std::uint64_t>(remainingNs)), room);
  if (plainTerminal()) {
    // Spaces over what a longer line left behind.
    const std::size_t pad = drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0;
    standard_streams::writeError(joined(std::string("\r"), line, std::string(pad, ' ')));
  } else {
    standard_streams::writeError(joined(std::string("\r"), line, "\x1b[K"));
  }
  drawnWidth_ = std::max(drawnWidth_, line.size());
  onScreen_ = true;
}

void Progress::clear() {
  if (!onScreen_) return;
  standard_streams::writeError(plainTerminal() ? joined(std::string("\r"), std::string(drawnWidth_, ' '), "\r")
                                               : std::string("\r\x1b[K"));
  onScreen_ = false;
  drawnWidth_ = 0;
}

}  // namespace prog48
