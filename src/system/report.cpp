// report: lines prefixed with the program's name, through standard error's write loop.
#include "system/report.h"

#include "system/standard_streams.h"

namespace prog48::report {

namespace {

std::string gProgram = "prog48";

}  // namespace

void setProgram(std::string_view name) { gProgram = name; }

const std::string& program() { return gProgram; }

void error(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out += gProgram + ": ";
    out += text.substr(0, end);
    out += '\n';
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  standard_streams::writeError(out);
}

}  // namespace prog48::report
