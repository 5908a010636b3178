// RunReport: the object built with nlohmann-json, its names in lower snake case.
#include "commands/run_report.h"

#include "adapter/chips.h"
#include "commands/difference.h"
#include "dump/checksums.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/report.h"

namespace prog48 {

namespace {

std::string meaningOf(std::string_view command, int status) {
  if (const std::string_view meaning = exitMeaning(command, status); !meaning.empty()) return std::string(meaning);
  return status > 128 ? "killed by signal " + std::to_string(status - 128) : "";
}

}  // namespace

nlohmann::json addressJson(std::uint32_t address) {
  return {{"address", address}, {"address_hex", addressText(address)}};
}

RunReport::RunReport() : object_(nlohmann::json::object()) {}

void RunReport::begin(std::string_view program, const Arguments& args) {
  object_["schema_version"] = REPORT_SCHEMA_VERSION;
  object_["program"] = program;
  object_["command"] = args.command ? std::string(args.command->word) : "";
  object_["chip"] = {{"name", args.chip->name}, {"locations", args.chip->locations}};
  if (takesFile(args.command)) object_["file"] = args.file;
  // A dry run is a write without pulses.
  if (args.command && args.command->word == "write") object_["dry_run"] = args.dryRun;
  object_["counts"] = nlohmann::json::object();
  object_["lines"] = nlohmann::json::array();
}

void RunReport::chip(std::string_view name) {
  if (const Chip* part = chipNamed(name)) object_["chip"] = {{"name", part->name}, {"locations", part->locations}};
}

void RunReport::gatherLines() {
  report::listen([this](report::Said said, std::string_view line) {
    const char* kind = said == report::Said::Error ? "error" : said == report::Said::Warning ? "warning" : "note";
    object_["lines"].push_back({{"kind", kind}, {"text", line}});
  });
}

void RunReport::range(std::uint32_t start, std::uint32_t count) {
  nlohmann::json range = {{"start", start}, {"start_hex", addressText(start)}, {"count", count}};
  if (count > 0) {
    range["last"] = start + count - 1;
    range["last_hex"] = addressText(start + count - 1);
  }
  object_["range"] = range;
}

void RunReport::image(const ChipImage& image, std::string_view format) {
  nlohmann::json span = {{"format", format}, {"filled", image.filled()}};
  if (image.filled() > 0) {
    span["first"] = image.first();
    span["first_hex"] = addressText(image.first());
    span["last"] = image.end() - 1;
    span["last_hex"] = addressText(image.end() - 1);
  }
  object_["image"] = span;
}

void RunReport::format(std::string_view format) { object_["image"] = {{"format", format}}; }

void RunReport::count(std::string_view name, std::uint64_t value) { object_["counts"][std::string(name)] = value; }

namespace {

// A dump's checksums as lower-case hex text.
nlohmann::json checksumsJson(const Checksums& sums) {
  return {{"crc32", hexDigits(sums.crc32, 8)},
          {"md5", hexBytes(sums.md5.data(), sums.md5.size())},
          {"sha1", hexBytes(sums.sha1.data(), sums.sha1.size())},
          {"sum16", hexDigits(sums.sum16, 4)}};
}

nlohmann::json matchesJson(const std::vector<RomMatch>& matches) {
  nlohmann::json entries = nlohmann::json::array();
  for (const RomMatch& m : matches) {
    nlohmann::json given = nlohmann::json::array();
    if (m.crcGiven) given.push_back("crc32");
    if (m.md5Given) given.push_back("md5");
    if (m.sha1Given) given.push_back("sha1");
    nlohmann::json entry = {
        {"set", m.set},       {"description", m.description}, {"rom", m.rom},    {"region", m.region},
        {"status", m.status}, {"sha1_checked", m.sha1Given},  {"hashes", given}, {"device", m.device}};
    if (!m.parent.empty()) entry["parent"] = m.parent;
    if (!m.processor.empty()) entry["processor"] = m.processor;
    if (!m.differed.empty()) entry["differs_in"] = m.differed;
    entries.push_back(entry);
  }
  return entries;
}

nlohmann::json findingJson(const ListFinding& f) {
  return {{"matches", matchesJson(f.matches)},
          {"match_count", f.matchCount},
          {"good_count", f.goodCount},
          {"collisions", matchesJson(f.collisions)},
          {"same_size", f.sameSize}};
}

}  // namespace

void RunReport::dump(const std::string& file, std::size_t bytes, const DumpIdentity& identity) {
  nlohmann::json entry = {
      {"file", file}, {"bytes", bytes}, {"checksums", checksumsJson(identity.sums)}, {"notes", identity.notes.lines}};
  if (identity.blank) entry["blank"] = true;
  nlohmann::json lists = nlohmann::json::array();
  for (const ListIdentity& list : identity.lists) {
    nlohmann::json said = {{"name", list.name}};
    if (!list.read.failed()) {
      said.update(findingJson(list.whole));
      if (!list.listName.empty()) said["list_name"] = list.listName;
      if (!list.listVersion.empty()) said["list_version"] = list.listVersion;
      if (list.repeat) {
        said["repeat"] = findingJson(*list.repeat);
        said["repeat"]["bytes"] = identity.notes.repeatUnit;
      }
    } else {
      said["refused"] = list.read.message;
    }
    lists.push_back(said);
  }
  entry["lists"] = lists;
  if (identity.mame) {
    entry["mame"] = {{"rom_region", identity.mame->region},
                     {"rom_load", identity.mame->romLoad},
                     {"software_list", identity.mame->software}};
  }
  if (identity.nearest) {
    nlohmann::json files = nlohmann::json::array();
    for (const NearRom& r : identity.nearest->nearest) {
      static constexpr const char* RELATIONS[] = {"same_size", "lower_half", "half_of_rom"};
      nlohmann::json file = {{"file", r.file},
                             {"relation", RELATIONS[static_cast<int>(r.relation)]},
                             {"bits", r.bits},
                             {"locations", r.locations}};
      if (r.bits != 0) file["first"] = {{"address", r.firstAddress}, {"bit", r.firstBit}};
      files.push_back(file);
    }
    entry["nearest"] = {{"compared", identity.nearest->compared}, {"files", files}};
  }
  object_["dumps"].push_back(entry);
}

void RunReport::checksums(const Checksums& sums) { object_["checksums"] = checksumsJson(sums); }

void RunReport::locations(std::string_view list, const std::vector<Difference>& differences) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Difference& d : differences) {
    nlohmann::json entry = addressJson(d.address);
    entry["chip"] = d.chip;
    entry["image"] = d.image;
    if (d.notTaken) entry["not_taken"] = true;
    entries.push_back(entry);
  }
  object_[std::string(list)] = entries;
}

void RunReport::unstable(std::string_view list, const Reading& reading, int passes) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Unstable& u : reading.unstable) {
    nlohmann::json entry = addressJson(u.address);
    entry["passes"] = u.eachPass;
    entries.push_back(entry);
  }
  object_["passes"] = passes;
  object_[std::string(list)] = entries;
}

void RunReport::fileAtFault(const std::string& path, std::string_view role) {
  fileAtFault_ = {{"path", path}, {"role", role}};
}

void RunReport::portFileAtFault(const Arguments& args) {
  if (args.port.files.empty()) return;
  const auto& [path, role] = args.port.files.front();
  fileAtFault(path, std::string_view(role).starts_with("the ") ? std::string_view(role).substr(4) : role);
}

std::string RunReport::text(int status) const {
  nlohmann::json object = object_;
  const std::string command = object_.value("command", std::string());  // none before begin()
  object["exit"] = {{"status", status}, {"meaning", meaningOf(command, status)}};
  if ((status == EXIT_BAD_IMAGE || status == EXIT_NO_IMAGE) && !fileAtFault_.is_null()) {
    object["exit"]["file"] = fileAtFault_;
  }
  // A file name or a line need not be UTF-8: such bytes are shown replaced, never refused.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace prog48
