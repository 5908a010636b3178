// prog48-report-schema SOURCE OUTPUT: writes the --json report's schema from
// docs/report.schema.json with the enumerations its $defs leave to the
// programs' own tables: the commands, the chips, the image formats and the
// exit statuses a report can give (every one but the usage error's, which
// prints none, and each caught signal's 128 plus its number); run by the build,
// so a new row needs no edit of the schema.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "adapter/chips.h"
#include "commands/command_rows.h"
#include "image/image_formats.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"

int main(int argc, char** argv) {
  using nlohmann::json;
  if (argc != 3) {
    std::fprintf(stderr, "usage: prog48-report-schema SOURCE OUTPUT\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  json schema = json::parse(in, nullptr, false);
  if (schema.is_discarded()) {
    std::fprintf(stderr, "%s: not JSON\n", argv[1]);
    return 65;
  }
  json& defs = schema["$defs"];
  for (const prog48::CommandRow& row : prog48::commandRows()) defs["command"]["enum"].push_back(row.word);
  for (const prog48::Chip& chip : prog48::CHIPS) defs["chip_name"]["enum"].push_back(chip.name);
  for (const prog48::ImageFormatRow& row : prog48::imageFormats()) defs["format"]["enum"].push_back(row.option);
  std::set<int> statuses;
  for (const prog48::ExitStatusRow& row : prog48::COMMAND_EXIT_STATUSES) {
    if (row.status != prog48::EXIT_USAGE) statuses.insert(row.status);
  }
  for (const int sig : prog48::interrupt_signals::SIGNALS) statuses.insert(128 + sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) statuses.insert(128 + sig);
  defs["status"]["enum"] = statuses;
  std::ofstream out(argv[2], std::ios::binary);
  out << schema.dump(2) << "\n";
  out.close();
  if (!out) {
    std::perror(argv[2]);
    return 73;
  }
  return 0;
}
