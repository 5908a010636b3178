// ports: every backend's survey on standard output, touching no port register.
#include <string>

#include "cli/command_run.h"
#include "cli/standard_output.h"

namespace prog48 {

int runPorts(CommandRun& run) {
  const PortListing listing = surveyPorts(run.backends(), run.args.port);
  return writeStandardOutput(listing.text, listing.status);
}

}  // namespace prog48
