// ports: every backend's survey on standard output, touching no port register.
#include <algorithm>
#include <string>

#include "cli/standard_output.h"
#include "commands/command_run.h"

namespace prog48 {

int runPorts(CommandRun& run) {
  const PortListing listing = surveyPorts(run.backends(), run.args.port);
  run.report.chip(listing.part);
  if (!run.args.json) return writeStandardOutput(listing.text, listing.status);
  // Standard output is the report's alone: the listing goes into it, a line an entry.
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t at = 0; at < listing.text.size();) {
    const std::size_t end = std::min(listing.text.find('\n', at), listing.text.size());
    lines.push_back(listing.text.substr(at, end - at));
    at = end + 1;
  }
  run.report.field("listing") = lines;
  return listing.status;
}

}  // namespace prog48
