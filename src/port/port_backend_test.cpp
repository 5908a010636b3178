// The table of port backends as the run and the command line use it: rows
// tried in order until one does not decline, every row's survey shown, and a
// row's --port form and own options taken by the command line from the row
// alone (a throwaway "null:" row stands for a backend added later).
#include "port/port_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "commands/command_rows.h"
#include "system/exit_status.h"
#include "testing/fake_clock.h"
#include "testing/recording_port.h"

namespace prog48 {
namespace {

class HeldPort : public ClaimedPort {
 public:
  void write(PortRegister reg, std::uint8_t value) override { accesses.write(reg, value); }
  std::uint8_t read(PortRegister reg) override { return accesses.read(reg); }
  void release() override {}
  RecordingPort accesses;
};

// A row whose answers a test sets: it opens, fails or declines, and surveys
// with the status and text it is given; it takes "null:" and --null-delay.
class NullBackend : public PortBackend {
 public:
  enum class Opens { Yes, Fails, Declines };
  NullBackend(std::string name, Opens opens, int surveyStatus = EXIT_NO_PORT)
      : name_(std::move(name)), opens_(opens), surveyStatus_(surveyStatus) {}

  std::string reaches() const override { return "over nothing at all"; }
  std::vector<PortForm> portForms() const override { return {{"NULL", "a null device", "a null device (null:7)"}}; }
  bool takesPort(const std::string& text) const override { return text.starts_with("null:"); }
  std::string defaultPort() const override { return "null:0"; }
  std::vector<BackendOption> options() const override {
    return {{"--null-delay", "MS", "wait that long at each access", false},
            {"--null-log", "FILE", "where the accesses go", true, "the null log"}};
  }
  std::string surveyHelp() const override { return "say what nothing is"; }
  Failure configure(const PortRequest& request) override {
    configured = request;
    if (request.value("--null-delay") == "never") return {EXIT_USAGE, "--null-delay never: not a delay"};
    return {};
  }
  Clock& clock() override { return clock_; }
  PortOpening open(const PortRequest&) override {
    ++opened;
    if (opens_ == Opens::Yes) {
      PortOpening o;
      o.port = std::make_unique<HeldPort>();
      return o;
    }
    PortOpening o = failedWith<PortOpening>(EXIT_NO_PORT, name_ + " cannot\n");
    o.declined = opens_ == Opens::Declines;
    return o;
  }
  PortListing survey(const PortRequest&) override {
    PortListing listing;
    listing.status = surveyStatus_;
    listing.text = name_ + " surveyed\n";
    return listing;
  }

  PortRequest configured;
  int opened = 0;

 private:
  std::string name_;
  Opens opens_;
  int surveyStatus_;
  FakeClock clock_;
};

using Opens = NullBackend::Opens;

TEST(PortBackends, TheFirstRowThatDoesNotDeclineOpens) {
  const struct {
    const char* what;
    std::vector<Opens> rows;
    int opener;  // index of the row that answers; -1: none
    int status;
    const char* says;  // the failure told, when there is one
  } cases[] = {
      {"first opens", {Opens::Yes, Opens::Yes}, 0, 0, ""},
      {"declined, then opened", {Opens::Declines, Opens::Yes}, 1, 0, ""},
      // A row that fails without declining ends the search: its reason is the one told.
      {"fails", {Opens::Fails, Opens::Yes}, 0, EXIT_NO_PORT, "row0 cannot\n"},
      {"every row declines", {Opens::Declines, Opens::Declines}, -1, EXIT_NO_PORT, "row1 cannot\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<NullBackend>> rows;
    PortBackends backends;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      rows.push_back(std::make_unique<NullBackend>("row" + std::to_string(i), c.rows[i]));
      backends.rows.push_back(rows.back().get());
    }
    const BackendOpening opened = openPort(backends, {});
    EXPECT_EQ(opened.opening.status, c.status);
    EXPECT_EQ(opened.opening.message, c.says);
    EXPECT_EQ(opened.opening.port != nullptr, c.status == 0);
    EXPECT_EQ(opened.backend, c.opener < 0 ? nullptr : rows[std::size_t(c.opener)].get());
    // Rows after the one that answered are never asked.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->opened, c.opener < 0 || int(i) <= c.opener ? 1 : 0) << i;
    }
  }
}

TEST(PortBackends, PortsShowsEveryRowAndIsDoneWhenAnyWouldReachItsPort) {
  NullBackend first("first", Opens::Yes, EXIT_NO_PORT), second("second", Opens::Yes, EXIT_DONE);
  PortListing listing = surveyPorts({{&first, &second}, nullptr, {}}, {});
  EXPECT_EQ(listing.text, "first surveyed\nsecond surveyed\n");
  EXPECT_EQ(listing.status, EXIT_DONE);
  listing = surveyPorts({{&first}, nullptr, {}}, {});
  EXPECT_EQ(listing.status, EXIT_NO_PORT);
  // None reached: the status is the one a command would end with, the first row's.
  NullBackend refusing("refusing", Opens::Fails, EXIT_BAD_IMAGE);
  EXPECT_EQ(surveyPorts({{&refusing, &first}, nullptr, {}}, {}).status, EXIT_BAD_IMAGE);
  EXPECT_EQ(surveyPorts({{&refusing, &second}, nullptr, {}}, {}).status, EXIT_DONE);
}

ParsedArguments parseWith(NullBackend& row, std::vector<std::string> words, const char* variable = nullptr) {
  words.insert(words.begin(), "nullprog");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseArguments("nullprog", commandRows(), {{&row}, "NULL_PORT", {}}, static_cast<int>(words.size()),
                        argv.data(), variable);
}

// A row added to a program's table is all the command line needs: its form of
// --port, its options in the help (ports' only where the row says so), its
// values handed to it before anything opens, its refusals told as usage.
TEST(PortBackends, TheCommandLineTakesARowsFormsAndOptionsFromTheRow) {
  NullBackend row("null", Opens::Yes);
  ParsedArguments p = parseWith(row, {"--help"});
  EXPECT_NE(p.out.find("Intel 8748/8749 EPROM programmer and 8048/8049/8050 mask-ROM reader, and UPI-41 "
                       "8041A/8741A/8042/8742/8041AH/8741AH/8042AH/8742AH reader over nothing at all."),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("the port: a null device (null:7); without it NULL_PORT, else null:0 (see: nullprog ports)"),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("--null-delay MS"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("The port: --port, else NULL_PORT, else null:0; nullprog ports lists them."), std::string::npos);
  p = parseWith(row, {"ports", "--help"});
  EXPECT_NE(p.out.find("say what nothing is"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("--null-log"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("--null-delay"), std::string::npos) << p.out;

  p = parseWith(row, {"blank", "--port", "null:3", "--null-delay", "5", "--null-log", "n.log"});
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_EQ(row.configured.port, "null:3");
  EXPECT_EQ(row.configured.portFrom, "--port");
  EXPECT_EQ(row.configured.value("--null-delay"), "5");
  EXPECT_FALSE(row.configured.chipWrites);
  ASSERT_EQ(row.configured.files.size(), 1u);
  EXPECT_EQ(row.configured.files[0], (std::pair<std::string, std::string>{"n.log", "the null log"}));
  p = parseWith(row, {"write", "x.bin"}, "null:9");
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_EQ(row.configured.port, "null:9");
  EXPECT_EQ(row.configured.portFrom, "NULL_PORT");
  EXPECT_TRUE(row.configured.chipWrites);

  const struct {
    std::vector<std::string> words;
    const char* variable;
    const char* says;
  } refusals[] = {
      {{"blank", "--port", "/dev/parport0"}, nullptr, "--port /dev/parport0: not a null device"},
      {{"blank"}, "0x378", "NULL_PORT=0x378: not a port; NULL_PORT takes a null device (null:7)"},
      {{"blank", "--null-delay", "never"}, nullptr, "--null-delay never: not a delay"},
      {{"blank", "--port", ""},
       nullptr,
       "--port is empty: name a null device (null:7), or leave --port out for the default"},
  };
  for (const auto& r : refusals) {
    p = parseWith(row, r.words, r.variable);
    EXPECT_EQ(p.status, EXIT_USAGE) << r.says;
    EXPECT_EQ(p.message, r.says);
    // Only a wrong command line is shown the usage line; a wrong variable is not one.
    EXPECT_EQ(p.usage.empty(), r.variable != nullptr) << r.says;
  }
}

}  // namespace
}  // namespace prog48
