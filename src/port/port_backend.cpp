// The rows asked in their order: the first that does not decline opens, and
// every row's survey is shown.
#include "port/port_backend.h"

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
    if (!part.failed()) reached = true;
    if (i == 0) firstFailure = part.status;
  }
  listing.status = reached ? EXIT_DONE : firstFailure;
  return listing;
}

}  // namespace prog48
