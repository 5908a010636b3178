// report: errors prefixed with the program's name and notes as they are, through standard error's write loop.
#include "system/report.h"

#include <utility>

#include "system/standard_streams.h"

namespace prog48::report {

namespace {

std::string gProgram = "prog48";
bool gQuiet = false;
std::function<void(Said, std::string_view)> gListener;

// Each line of text to the listener.
void tellListener(Said said, std::string_view text) {
  if (!gListener) return;
  while (!text.empty()) {
    const auto end = text.find('\n');
    gListener(said, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// Each line of text, with prefix before it and a new line after it.
void writeLines(std::string_view prefix, std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out += prefix;
    out += text.substr(0, end);
    out += '\n';
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  standard_streams::writeError(out);
}

}  // namespace

void setProgram(std::string_view name) { gProgram = name; }

const std::string& program() { return gProgram; }

void error(std::string_view text) {
  tellListener(Said::Error, text);
  writeLines(gProgram + ": ", text);
}

void warning(std::string_view text) {
  const std::string said = "warning: " + std::string(text);
  tellListener(Said::Warning, said);
  writeLines(gProgram + ": ", said);
}

void setQuiet(bool quiet) { gQuiet = quiet; }

void note(std::string_view text, Shown shown) {
  tellListener(Said::Note, text);
  if (gQuiet && shown == Shown::UnlessQuiet) return;
  writeLines("", text);
}

void listen(std::function<void(Said, std::string_view)> listener) { gListener = std::move(listener); }

void endScreenLine() { standard_streams::writeError("\r\n"); }

}  // namespace prog48::report
