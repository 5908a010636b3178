// Progress: one line redrawn in place with a carriage return.
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/standard_streams.h"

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
  char figures[128];
  std::snprintf(figures, sizeof figures, " %u/%u %3u%% %s elapsed, %s left", unsigned(done), unsigned(total_), percent,
                clockTime(elapsed).c_str(), clockTime(static_cast<std::uint64_t>(remainingNs)).c_str());
  const int columns = standard_streams::errorColumns();
  const int room = columns - 1 - static_cast<int>(label_.size()) - 3 - static_cast<int>(std::string(figures).size());
  const int width = std::clamp(room, 0, 40);
  const int full = total_ == 0 ? width : static_cast<int>(std::uint64_t{done} * unsigned(width) / total_);
  std::string line = "\r" + label_ + " [" + std::string(std::size_t(full), '#') + std::string(std::size_t(width - full), '.') +
                     "]" + figures + "\x1b[K";
  standard_streams::writeError(line);
  onScreen_ = true;
}

void Progress::clear() {
  if (!onScreen_) return;
  standard_streams::writeError("\r\x1b[K");
  onScreen_ = false;
}

}  // namespace prog48
