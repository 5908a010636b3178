// PortBackend: one way of reaching the adapter, one row of the table of
// backends a program is given by its main(): the --port forms it takes, its
// own options and their help, the clock it times pulses with, how it opens
// and how `ports` surveys it. The command line and the run ask the rows only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/claimed_port.h"
#include "system/clock.h"
#include "system/exit_status.h"
#include "system/failure.h"

namespace prog48 {

// The port, or the failure: EXIT_NO_PORT, EXIT_INTERRUPTED, or a chip file's
// EXIT_BAD_IMAGE, EXIT_NO_IMAGE, EXIT_IO_ERROR or EXIT_BUSY, or EXIT_USAGE for
// a simulated worn location past the part in the socket.
struct PortOpening : Failure {
  std::unique_ptr<ClaimedPort> port;  // set on success
  // Set with a failure when the request is for a backend further down the
  // table (the message is what this one would have said if none takes it).
  bool declined = false;
};

// `ports`: the lines for standard output; the status is 0 when a command
// would reach the port, otherwise the status a command would end with.
struct PortListing : Failure {
  std::string text;  // each line ending in a new line
  std::string part;  // the part a chip file holds, as the chips' table names it; empty when none says
};

// The chip erased: how many locations, how many programmed bits it held and
// how many of them were left; or the failure.
struct Erasure : Failure {
  std::string part;  // the part in the socket, as the chips' table names it
  std::uint32_t locations = 0;
  std::uint32_t heldBits = 0;
  std::uint32_t strayBits = 0;
};

// One form of --port a backend takes: the word of the help's type, and how
// the help and the refusals name it.
struct PortForm {
  const char* word;          // "DEVICE"
  const char* noun;          // "a device path"
  const char* example;       // "a ppdev device (/dev/parport1)"
  const char* offered = "";  // what the shell's completion offers for it: words, or $(...) that prints them
};

// One option a backend adds to the command line.
struct BackendOption {
  const char* name;   // "--chip-file"
  const char* value;  // "FILE"; nullptr: a flag
  const char* help;
  bool withPorts = false;          // `ports` takes it too
  const char* fileRole = nullptr;  // it names a file, in this role ("the chip file")
  bool withChip = false;           // a command on the chip itself (erase) takes it too
  bool neededByChip = false;       // and cannot do without it: its usage line names it
  bool programsNone = false;       // no part it is for is programmed here: write does not take it
};

// What the command line read for the port.
struct PortRequest {
  std::string port;                           // --port's text, or the port variable's; empty: neither, the default
  std::string portFrom;                       // "--port", or the variable's name; empty for the default
  std::map<std::string, std::string> values;  // each backend option given: its text ("" for a flag)
  // The files those options name, each with its role ("the chip file").
  std::vector<std::pair<std::string, std::string>> files;
  bool chipWrites = false;  // the run may program the chip (write, the menu)
  std::string chip;         // --chip's name (the default's without it): the part, or the kind, a simulated socket holds

  bool given(const std::string& option) const { return values.count(option) > 0; }
  // The option's text; empty when it was not given.
  std::string value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
  }
};

class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // After the program's one-line description's "programmer": "for an adapter
  // on the PC parallel port"; empty to leave it to another row.
  virtual std::string reaches() const { return ""; }
  // The --port forms it takes (none: it takes no --port), whether it takes
  // this text, and the port it drives without one ("0x378"; empty: none).
  virtual std::vector<PortForm> portForms() const { return {}; }
  virtual bool takesPort(const std::string&) const { return false; }
  virtual std::string defaultPort() const { return ""; }
  // Its own options; the exit statuses only it ends with (a chip file's),
  // which the help lists only where a row says so; what `ports` does with it.
  virtual std::vector<BackendOption> options() const { return {}; }
  virtual std::vector<int> ownStatuses() const { return {}; }
  virtual std::string surveyHelp() const { return ""; }

  // Takes the values of its options once the command line is read: a usage
  // refusal (EXIT_USAGE and why) or nothing. Before any file or port is touched.
  virtual Failure configure(const PortRequest&) { return {}; }
  // The clock it times pulses with.
  virtual Clock& clock() = 0;
  // Whether this process's own sleeps time the pulses, so that a busy machine
  // stretches them unless the process has real-time priority; a board that
  // times them itself, or a simulated chip, is not stretched.
  virtual bool timesPulsesHere() const { return true; }
  // The port, claimed for this process.
  virtual PortOpening open(const PortRequest& request) = 0;
  // An ultraviolet eraser's work on the chip, where the row's chip can be
  // reached without the adapter (a simulated one): every bit cleared but, when
  // given, strayBits of those the chip held. Others refuse (EXIT_USAGE).
  virtual Erasure erase(const PortRequest&, std::optional<std::uint64_t>) {
    return failedWith<Erasure>(EXIT_USAGE, "erase: this port's chip is erased under an ultraviolet lamp, not here");
  }
  // The command that erases the request's chip, for "erase the chip first";
  // empty where only a lamp does.
  virtual std::string eraseCommand(const PortRequest&) const { return ""; }
  // `ports`' lines about it; the status says whether a command would reach it.
  virtual PortListing survey(const PortRequest& request) = 0;
};

// The options of the sibling program's backends, which a program names as
// that program's rather than as unknown words: "--chip-file goes with
// prog48-sim, whose chip is simulated; ...".
struct SiblingOptions {
  std::string program;             // "prog48-sim"
  std::string why;                 // what follows its name
  std::vector<std::string> names;  // "--chip-file", ...: from the sibling's rows (withSiblingOptions)
};

// A program's port: its backends in the order they are tried, the
// environment variable that names the port when --port is absent (none:
// null), and the sibling's options it names.
struct PortBackends {
  std::vector<PortBackend*> rows;
  const char* variable = nullptr;
  SiblingOptions sibling;
};

// The first row that does not decline the request opens it; with the row, so
// the run times its pulses with that row's clock.
struct BackendOpening {
  PortOpening opening;
  PortBackend* backend = nullptr;
};
BackendOpening openPort(const PortBackends& backends, const PortRequest& request);

// Every row's survey, one after another; 0 when any row would be reached,
// otherwise the first row's status.
PortListing surveyPorts(const PortBackends& backends, const PortRequest& request);

// The options a program's rows take: --port where a row takes a form of it,
// then each row's own, in the rows' order.
std::vector<std::string> portOptionNames(const PortBackends& backends);
// backends naming as the sibling's every option of the sibling's rows that
// its own rows lack: how each program's main() pairs its rows with the other's.
PortBackends withSiblingOptions(PortBackends backends, const PortBackends& sibling);

}  // namespace prog48
