// RunReport: the facts a command's run states, gathered as it goes (the same
// facts its human lines say: range, image, counts, checksums, the listed
// locations, pulses, every line said, the exit status), for --json's one
// object on standard output when the run ends. docs/report.schema.json
// describes the object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "commands/difference.h"
#include "dump/checksums.h"
#include "dump/dump_identity.h"
#include "dump/read_passes.h"
#include "image/image.h"

namespace prog48 {

// The object's shape; a script checks it before it reads the rest.
inline constexpr int REPORT_SCHEMA_VERSION = 2;

class RunReport {
 public:
  RunReport();
  // The command and its options as understood: program, command, chip, the file.
  void begin(std::string_view program, const Arguments& args);
  // The part the run found in the socket, where it is not --chip's (a chip file of another size).
  void chip(std::string_view name);
  // Every line said on standard error from now on is gathered too.
  void gatherLines();
  // The locations a command covers (read, blank).
  void range(std::uint32_t start, std::uint32_t count);
  // The image's span and format (write, verify; read's output).
  void image(const ChipImage& image, std::string_view format);
  void format(std::string_view format);
  // One of the run's counts ("programmed", "locations").
  void count(std::string_view name, std::uint64_t value);
  void checksums(const Checksums& sums);
  // A listing of locations ("differences", "programmed", "conflicts", "failed").
  void locations(std::string_view list, const std::vector<Difference>& differences);
  // The unstable locations with each pass's value ("unstable", "unstable_before").
  // identify: one dump's checksums, notes and each list's entries, into "dumps".
  // bytes: the dump's size; its checksums are the identity's.
  void dump(const std::string& file, std::size_t bytes, const DumpIdentity& identity);
  void unstable(std::string_view list, const Reading& reading, int passes);
  // Any other fact, already in the object's shape (write's pulses, ports' listing).
  nlohmann::json& field(std::string_view name) { return object_[std::string(name)]; }
  // The file a status of EXIT_BAD_IMAGE or EXIT_NO_IMAGE is about, and its
  // role ("image", "dump", "chip file", "list"); it replaces one named before.
  void fileAtFault(const std::string& path, std::string_view role);
  // A failure of the port's backend that is about a file: the file the port's options name (the chip file).
  void portFileAtFault(const Arguments& args);
  // The object with its exit status, that status's meaning for the command and
  // the file at fault, as one line of text.
  std::string text(int status) const;

 private:
  nlohmann::json object_;
  nlohmann::json fileAtFault_;
};

// A location as the object gives it: {"address": 2047, "address_hex": "0x7ff"}.
nlohmann::json addressJson(std::uint32_t address);

}  // namespace prog48
