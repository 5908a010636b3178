// The rows asked in their order: the first that does not decline opens, and
// every row's survey is shown.
#include "port/port_backend.h"

#include <algorithm>

#include "system/exit_status.h"

namespace prog48 {

BackendOpening openPort(const PortBackends& backends, const PortRequest& request) {
  BackendOpening result;
  result.opening = failedWith<PortOpening>(EXIT_NO_PORT, "no port to open\n");
  for (PortBackend* row : backends.rows) {
    result.opening = row->open(request);
    if (!result.opening.declined) {
      result.backend = row;
      break;
    }
  }
  return result;
}

PortListing surveyPorts(const PortBackends& backends, const PortRequest& request) {
  PortListing listing;
  bool reached = false;
  int firstFailure = EXIT_NO_PORT;  // no rows: no port
  for (std::size_t i = 0; i < backends.rows.size(); ++i) {
    const PortListing part = backends.rows[i]->survey(request);
    listing.text += part.text;
    if (listing.part.empty()) listing.part = part.part;
    if (!part.failed()) reached = true;
    if (i == 0) firstFailure = part.status;
  }
  listing.status = reached ? EXIT_DONE : firstFailure;
  return listing;
}

std::vector<std::string> portOptionNames(const PortBackends& backends) {
  std::vector<std::string> names;
  if (std::any_of(backends.rows.begin(), backends.rows.end(),
                  [](const PortBackend* row) { return !row->portForms().empty(); })) {
    names.emplace_back("--port");
  }
  for (const PortBackend* row : backends.rows) {
    for (const BackendOption& o : row->options()) names.emplace_back(o.name);
  }
  return names;
}

PortBackends withSiblingOptions(PortBackends backends, const PortBackends& sibling) {
  const std::vector<std::string> own = portOptionNames(backends);
  backends.sibling.names.clear();
  for (const std::string& name : portOptionNames(sibling)) {
    if (std::find(own.begin(), own.end(), name) == own.end()) backends.sibling.names.push_back(name);
  }
  return backends;
}

}  // namespace prog48
