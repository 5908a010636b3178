// The parallel port's rows: each asks the port choice, then opens or surveys
// through its own way of reaching the registers.
#include "parport/parport_backends.h"

#include "parport/parallel_port.h"
#include "parport/port_survey.h"
#include "system/exit_status.h"

namespace prog48 {

namespace {

// Both rows follow one path: choiceOf turns the request into a choice, which goes with the shared
// places_ to a function that opens or surveys. Nothing found by one call is kept here for the
// next. The ppdev row offers a device path or a base, the direct row a base alone, and each row's
// takesPort must agree with the forms it offers.
constexpr PortForm DEVICE_FORM{"DEVICE", "a device path", "a ppdev device (/dev/parport1)",
                               "$(ls /dev/parport* 2>/dev/null)"};
constexpr PortForm ADDRESS_FORM{"ADDRESS", "a port address", "a base address (0xd010)", "0x378 0x278 0x3bc"};

// A port of another row's form (serial:...): declined, and not surveyed.
bool foreign(const PortBackend& row, const PortRequest& request) {
  return !request.port.empty() && !row.takesPort(request.port);
}

PortOpening declinedOpening(const PortRequest& request) {
  PortOpening other = failedWith<PortOpening>(EXIT_NO_PORT, request.port + " is not a parallel port\n");
  other.declined = true;
  return other;
}

PortListing foreignListing() { return failedWith<PortListing>(EXIT_NO_PORT, ""); }

}  // namespace

bool ParallelPortBackend::takesPort(const std::string& text) const { return parsePortChoice(text).has_value(); }

std::vector<PortForm> PpdevBackend::portForms() const { return {DEVICE_FORM, ADDRESS_FORM}; }

std::string PpdevBackend::surveyHelp() const {
  return "list the parallel ports and the USB boards that may carry the bridge; status 0 when a command would reach "
         "the port prog48 uses";
}

PortOpening PpdevBackend::open(const PortRequest& request) {
  if (foreign(*this, request)) return declinedOpening(request);
  return openPpdevPort(places_, choiceOf(request));
}

PortListing PpdevBackend::survey(const PortRequest& request) {
  if (foreign(*this, request)) return foreignListing();
  return surveyListedPorts(places_, choiceOf(request));
}

std::vector<PortForm> DirectBackend::portForms() const { return {ADDRESS_FORM}; }

// Port instructions need a base, so text that parses to a device is turned down here although the
// base class takes it.
bool DirectBackend::takesPort(const std::string& text) const {
  const auto choice = parsePortChoice(text);
  return choice && choice->device.empty();
}

PortOpening DirectBackend::open(const PortRequest& request) {
  // A device path is ppdev's to refuse: declined like a foreign form.
  if (!request.port.empty() && !ParallelPortBackend::takesPort(request.port)) return declinedOpening(request);
  return openDirectPort(places_, choiceOf(request));
}

PortListing DirectBackend::survey(const PortRequest& request) {
  if (!request.port.empty() && !ParallelPortBackend::takesPort(request.port)) return foreignListing();
  return surveyDirectReach(places_, choiceOf(request));
}

}  // namespace prog48
