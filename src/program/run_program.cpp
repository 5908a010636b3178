// runProgram: the arguments first, then the menu's terminal, then the port;
// nothing touches the screen until the port is ours, and no ending leaves the
// port claimed or the terminal raw.
#include "program/run_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "adapter/adapter_port.h"
#include "cli/arguments.h"
#include "cli/standard_output.h"
#include "commands/command_rows.h"
#include "commands/commands.h"
#include "commands/run_report.h"
#include "console/console.h"
#include "menu/operations.h"
#include "port/traced_port.h"
#include "program/flushing_clock.h"
#include "program/releasing_process_exit.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"
#include "system/posix_process_exit.h"
#include "system/privileges.h"
#include "system/realtime_scheduling.h"
#include "system/report.h"
#include "system/standard_streams.h"
#include "system/tty_terminal.h"
#include "system/whole_file.h"

namespace prog48 {

namespace {

// After the port is released: a trace that could not be written whole is
// told (it is the option's only product), and a run that otherwise succeeded
// ends with EXIT_CANNOT_WRITE.
int settleTrace(const Arguments& args, const TracedPort* traced, int status) {
  if (!traced || traced->traceError() == 0) return status;
  const int error = traced->traceError();
  report::error("the trace " + args.trace + " is incomplete: " +
                (error == EINTR ? std::string("interrupted while its reader took nothing") : std::strerror(error)));
  return status == EXIT_DONE ? EXIT_CANNOT_WRITE : status;
}

[[noreturn]] void runMenuOn(const Arguments& args, std::unique_ptr<TtyTerminal> terminal, ClaimedPort& port,
                            const TracedPort* traced, Clock& clock) {
  PosixProcessExit posixExit;
  // The terminal is given back before the exit; the trace's outcome is told after the release.
  ReleasingProcessExit exit(port, posixExit, [&](int status) {
    // A chip file cut short under the menu (said by the release) undoes its Q.
    if (port.releaseError() != 0 && status == EXIT_QUIT) status = EXIT_IO_ERROR;
    return settleTrace(args, traced, status);
  });
  // A port that stops answering ends the run: terminal back first, then the reason.
  port.onFailure([&](const std::string& what) {
    terminal->restore();
    report::endScreenLine();
    report::error(what);
    exit.end(port.failureStatus());
  });
  AdapterPort adapter(port);
  Console console(*terminal, exit);
  FlushingClock pulses(clock, console);
  Session session(console, adapter, pulses);
  session.held = args.port.files;
  session.held.emplace_back(args.trace, "the trace");
  runMenu(session);
}

int runCommandOn(const Arguments& args, const PreparedCommand& prepared, ClaimedPort& port, const TracedPort* traced,
                 Clock& clock, RunReport& report) {
  port.onFailure([&port](const std::string& what) { throw PortFailure{what, port.failureStatus()}; });
  // A command never waits on its operator: a board left without word from it may rest the adapter.
  port.talkWithoutPause(true);
  AdapterPort adapter(port);
  int status = EXIT_DONE;
  try {
    status = runCommand(args, prepared, adapter, clock, report);
  } catch (const PortFailure& failed) {
    status = failed.status;
  }
  port.release();
  // What the release could not finish (a chip file another process cut short,
  // said by the release) outweighs the chip's verdict, not a failure's status.
  if (port.releaseError() != 0 && status < EXIT_USAGE) status = EXIT_IO_ERROR;
  return settleTrace(args, traced, status);
}

// Every ending of a command (and of --help, --version, ports), the port and
// the terminal given back by now: what a run reports at its end is written
// here first; then a reader that left, or an interrupt, ends the process by
// its signal, as shells expect.
int endCommand(int status) {
  if (standard_streams::outputBroken()) standard_streams::endByBrokenPipe();
  if (status == EXIT_INTERRUPTED) interrupt_signals::endByCaughtSignal();
  return status;
}

// The status the caller is to see: an interrupt ends the command by its signal.
int shownStatus(int status) {
  if (status != EXIT_INTERRUPTED) return status;
  const int sig = interrupt_signals::caught();
  return sig ? 128 + sig : EXIT_HUNG_UP;
}

// Everything after the arguments are understood, each failure's status given back.
int runArguments(const Program& program, const Arguments& args, RunReport& report);

// The program up to its ending; menu tells whether the menu was asked for,
// which keeps its own status for an interrupt.
int runUntilEnding(const Program& program, int argc, char** argv, bool& menu) {
  // Before any descriptor is made: a closed standard stream's number must
  // not go to a file of the program's own (the wake-up pipe, the trace).
  standard_streams::reopenClosed();
  // Then at once, so the interrupt key is answered from the first moment.
  interrupt_signals::install();
  report::setProgram(program.name);
  const char* variable = program.ports.variable;
  const ParsedArguments parsed = parseArguments(program.name, commandRows(), program.ports, argc, argv,
                                                variable ? std::getenv(variable) : nullptr);
  if (!parsed.run) {
    if (parsed.failed()) {
      report::error(parsed.message);
      if (!parsed.usage.empty()) report::note(parsed.usage, report::Shown::Always);
    }
    return parsed.out.empty() ? parsed.status : writeStandardOutput(parsed.out, parsed.status);
  }
  const Arguments& args = *parsed.run;
  menu = !args.command;
  report::setQuiet(args.quiet);
  // Known before the port is opened: a report that cannot be written would
  // leave a script unable to tell whether the chip changed.
  if (args.json && standard_streams::outputWasClosed()) {
    report::error("cannot write the --json report: standard output is closed; nothing done");
    return EXIT_CANNOT_WRITE;
  }
  RunReport report;
  report.begin(program.name, args);
  if (args.json) report.gatherLines();
  const int status = runArguments(program, args, report);
  report::listen(nullptr);
  // A usage error prints no report: the arguments were not understood.
  if (!args.json || status == EXIT_USAGE) return status;
  return writeStandardOutput(report.text(shownStatus(status)), status);
}

int runArguments(const Program& program, const Arguments& args, RunReport& report) {
  // A command that does not drive the port (identify, ports, erase) needs none
  // of what follows, but keeps its rules: the user's rights alone for every
  // file, and no file in two roles.
  if (args.command && args.command->port != PortUse::Drives) {
    // ports takes the install's rights back only to ask the kernel for direct
    // access as a command would; the others never need them again.
    const bool withdrawn = args.command->port == PortUse::Names ? suspendSetUserId() : !dropSetUserId().failed();
    if (!withdrawn) {
      report::error("cannot give up the set-user-ID privileges to read the files");
      return EXIT_NO_PORT;
    }
    if (const Failure distinct = checkDistinctFiles(args); distinct.failed()) {
      report::error(distinct.message);
      return distinct.status;
    }
    return runWithoutPort(args, program.ports, report);
  }
  if (const Failure distinct = checkDistinctFiles(args); distinct.failed()) {
    report::error(distinct.message);
    return distinct.status;
  }
  // The menu without its terminal ends here, before any file is opened or made
  // (a trace rewritten, a chip file created) and before the port is sought.
  std::unique_ptr<TtyTerminal> terminal;
  if (!args.command) {
    terminal = TtyTerminal::open();
    if (!terminal) {
      report::error("no controlling terminal; run it from a terminal");
      return EXIT_NO_TERMINAL;
    }
  }
  // Files are read and checked before the port is opened, so their faults come
  // first; a set-user-ID install opens them with its user's rights only.
  if (!suspendSetUserId()) {
    report::error("cannot give up the set-user-ID privileges to read the files");
    return EXIT_NO_PORT;
  }
  const PreparedCommand prepared = args.command ? prepareCommand(args) : PreparedCommand{};
  resumeSetUserId();
  if (prepared.failed()) {
    report::error(prepared.message);
    report.fileAtFault(args.file, "image");
    return prepared.status;
  }
  // Keeps other processes from stretching the programming pulses; without the
  // privilege the program runs as before, and a command that pulses says so once.
  const bool realTime = tryRealTimeScheduling();
  BackendOpening opened = openPort(program.ports, args.port);
  if (!opened.opening.port) {
    reportFailure(args, opened.opening);
    report.portFileAtFault(args);
    return opened.opening.status;
  }
  if (!realTime && args.command && args.command->chip == ChipUse::Writes && !args.dryRun &&
      opened.backend->timesPulsesHere()) {
    report::warning(
        "pulses are timed without real-time priority; on a busy machine some may run long: the group lp "
        "is given it by /etc/security/limits.d/prog48.conf (installed with the Debian package) at a new login");
  }
  // The pulses are timed by the clock of the backend that reached the port.
  Clock& clock = opened.backend->clock();
  std::unique_ptr<ClaimedPort> port = std::move(opened.opening.port);
  // Held now: whatever rights the install gave are given up for good, before
  // the trace, the output, the lists or the map are opened.
  if (const Failure dropped = dropSetUserId(); dropped.failed()) {
    port->release();
    report::error(dropped.message.substr(0, dropped.message.find('\n')));
    return dropped.status;
  }
  const TracedPort* traced = nullptr;
  if (!args.trace.empty()) {
    auto tracing = TracedPort::create(std::move(port), clock, args.trace);
    if (!tracing) {
      if (errno == EINTR) {
        report::error("interrupted while the trace " + args.trace + " waited for its reader");
        return EXIT_INTERRUPTED;
      }
      report::error("cannot write the trace " + args.trace + ": " + std::strerror(errno));
      return EXIT_CANNOT_WRITE;
    }
    traced = tracing.get();
    port = std::move(tracing);
  }
  if (!args.command) runMenuOn(args, std::move(terminal), *port, traced, clock);
  return runCommandOn(args, prepared, *port, traced, clock, report);
}

}  // namespace

int runProgram(const Program& program, int argc, char** argv) {
  bool menu = false;
  const int status = runUntilEnding(program, argc, argv, menu);
  return menu ? status : endCommand(status);
}

}  // namespace prog48
