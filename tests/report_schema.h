// The --json report judged by the shipped schema (docs/report.schema.json)
// through Python's jsonschema (tests/docs/report_check.py), for every test
// that runs a command with --json.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pty_harness.h"

namespace prog48 {

// Empty when the schema takes the report (one object on one line); the checker's faults otherwise.
inline std::string schemaFaults(const TempDir& dir, const std::string& report) {
  const std::filesystem::path file = dir / "report.json";
  const std::filesystem::path faults = dir / "report-faults.txt";
  writeFileBytes(file, report);
  const std::string command = std::string("python3 ") + PROG48_REPORT_CHECK + " " + PROG48_REPORT_SCHEMA + " " +
                              file.string() + " >" + faults.string() + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string said = readFileBytes(faults);
  return status == 0 ? "" : said.empty() ? "the check failed to run" : said;
}

}  // namespace prog48
