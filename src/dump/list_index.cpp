// scanIndexedList: an index is answered with a few queries a wanted size (the
// entries of that size, and those with any hash of a wanted dump), whose rows
// go through the same matcher as a list's; it is built by a sink beside the
// matcher while the list is read, into a file of its own renamed into place.
// Connections close with sqlite3_close_v2, which waits for their statements.
#include "dump/list_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "dump/checksums.h"
#include "system/hex_text.h"

namespace prog48 {
namespace {

// How long a run waits for another that holds the index.
constexpr int BUSY_MS = 250;

// What identifies the list file an index was made from.
struct ListKey {
  std::string realPath;
  std::string text;  // every field, as the index stores it
};

bool keyOf(const std::string& path, ListKey& key) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  key.realPath = real;
  std::free(real);
  key.text = key.realPath + "\n" + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
             std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
             std::to_string(st.st_ctim.tv_nsec);
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// A statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* operator*() const { return s_; }
  void text(int at, std::string_view value) {
    sqlite3_bind_text(s_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void number(int at, std::int64_t value) { sqlite3_bind_int64(s_, at, value); }
  std::string column(int at) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, at));
    return t == nullptr ? "" : t;
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

constexpr const char* SCHEMA =
    "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE sets (id INTEGER PRIMARY KEY, name TEXT, description TEXT, parent TEXT, device INTEGER);"
    "CREATE TABLE roms (set_id INTEGER, size INTEGER, crc TEXT, md5 TEXT, sha1 TEXT, name TEXT, region TEXT,"
    " status TEXT, processor TEXT);";
constexpr const char* INDEXES =
    "CREATE INDEX roms_crc ON roms (size, crc); CREATE INDEX roms_md5 ON roms (size, md5);"
    "CREATE INDEX roms_sha1 ON roms (size, sha1); CREATE INDEX roms_size ON roms (size);";

// The sink beside the matcher while an index is built: every entry of the
// list, with its set, goes into the database in one transaction.
class Recorder final : public ListSink {
 public:
  Recorder(sqlite3* db, ListSink& matcher)
      : db_(db),
        matcher_(matcher),
        set_(db, "INSERT INTO sets VALUES (?, ?, ?, ?, ?)"),
        rom_(db, "INSERT INTO roms VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)") {
    failed_ = !set_.ok() || !rom_.ok();
  }
  bool failed() const { return failed_; }
  const std::string& headerName() const { return name_; }
  const std::string& headerVersion() const { return version_; }

  void header(std::string_view name, std::string_view version) override {
    matcher_.header(name, version);
    if (name_.empty() && version_.empty()) name_ = name, version_ = version;
  }
  bool wantsSize(std::string_view size) override {
    matcher_.wantsSize(size);
    return true;  // every entry goes into the index
  }
  void beginSet() override {
    matcher_.beginSet();
    settle();
    ++order_;
    inSet_ = true;
    setName_.clear(), description_.clear(), parent_.clear(), device_ = false, cpus_.clear();
  }
  void setName(std::string_view name) override {
    matcher_.setName(name);
    setName_ = name;
  }
  void setParent(std::string_view cloneOf) override {
    matcher_.setParent(cloneOf);
    parent_ = cloneOf;
  }
  void setDevice() override {
    matcher_.setDevice();
    device_ = true;
  }
  void description(std::string_view text) override {
    matcher_.description(text);
    description_ = text;
  }
  void rom(const ListRom& r) override {
    matcher_.rom(r);
    // Only entries are kept: a nodump, a nameless or hashless piece never matches nor counts.
    if (r.status == "nodump" || r.name.empty() || (r.crc.empty() && r.md5.empty() && r.sha1.empty())) return;
    roms_.push_back({std::string(r.name), std::string(r.size), lower(r.crc), lower(r.md5), lower(r.sha1),
                     std::string(r.status), std::string(r.region)});
  }
  void cpu(std::string_view tag, std::string_view name) override {
    matcher_.cpu(tag, name);
    const auto& family = familyProcessors();
    if (std::find(family.begin(), family.end(), name) == family.end()) return;
    if (tag.starts_with(':')) tag.remove_prefix(1);
    cpus_.emplace_back(tag, name);
  }
  void endSet() override {
    matcher_.endSet();
    settle();
    inSet_ = false;
  }
  // The last set's entries, and those outside any set.
  void finish() { settle(); }

 private:
  struct Rom {
    std::string name, size, crc, md5, sha1, status, region;
  };

  void settle() {
    if (failed_ || roms_.empty()) {
      roms_.clear();
      return;
    }
    set_.number(1, std::int64_t(order_));
    set_.text(2, setName_);
    set_.text(3, description_);
    set_.text(4, parent_);
    set_.number(5, device_ ? 1 : 0);
    failed_ = sqlite3_step(*set_) != SQLITE_DONE;
    sqlite3_reset(*set_);
    for (const Rom& r : roms_) {
      if (failed_) break;
      const std::optional<std::uint64_t> size = numberValue(r.size);
      if (!size || *size > UINT32_MAX) continue;
      std::string processor;
      for (const auto& [tag, name] : cpus_) {
        if (tag == r.region) processor = name;
      }
      rom_.number(1, std::int64_t(order_));
      rom_.number(2, std::int64_t(*size));
      rom_.text(3, r.crc);
      rom_.text(4, r.md5);
      rom_.text(5, r.sha1);
      rom_.text(6, r.name);
      rom_.text(7, r.region);
      rom_.text(8, r.status);
      rom_.text(9, processor);
      failed_ = sqlite3_step(*rom_) != SQLITE_DONE;
      sqlite3_reset(*rom_);
    }
    roms_.clear();
  }

  sqlite3* db_;
  ListSink& matcher_;
  Statement set_, rom_;
  bool failed_ = false;
  std::string name_, version_;
  std::uint64_t order_ = 0;
  bool inSet_ = false;
  std::string setName_, description_, parent_;
  bool device_ = false;
  std::vector<std::pair<std::string, std::string>> cpus_;
  std::vector<Rom> roms_;
};

std::string sqliteError(sqlite3* db, int code) { return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code); }

// The note that the index was bypassed.
std::string bypassed(const std::string& name, const std::string& file, const std::string& why) {
  return name + ": its index " + file + " is not used (" + why + "): the list is read instead";
}

// Opens folder's index file for reading; null with why when it cannot serve.
sqlite3* openIndex(const std::string& file, std::string& why) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (code != SQLITE_OK) {
    why = sqliteError(db, code);
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, BUSY_MS);
  return db;
}

// The findings from an index whose key was checked.
bool answer(sqlite3* db, const std::vector<WantedDump>& wanted, ListScan& scan, std::string& why) {
  RomMatcher matcher(wanted);
  {
    Statement meta(db, "SELECT name, value FROM meta WHERE name IN ('list_name', 'list_version')");
    if (!meta.ok()) return why = sqlite3_errmsg(db), false;
    std::string listName, listVersion;
    for (int step; (step = sqlite3_step(*meta)) == SQLITE_ROW;) {
      (meta.column(0) == "list_name" ? listName : listVersion) = meta.column(1);
    }
    matcher.header(listName, listVersion);
  }
  std::map<std::uint32_t, std::vector<const WantedDump*>> sizes;
  for (const WantedDump& w : wanted) sizes[w.size].push_back(&w);
  for (const auto& [size, dumps] : sizes) {
    Statement count(db, "SELECT COUNT(*) FROM roms WHERE size = ?");
    if (!count.ok()) return why = sqlite3_errmsg(db), false;
    count.number(1, size);
    if (sqlite3_step(*count) != SQLITE_ROW) return why = sqlite3_errmsg(db), false;
    matcher.countEntries(size, std::uint64_t(sqlite3_column_int64(*count, 0)));
    std::set<std::int64_t> rows;
    for (const WantedDump* w : dumps) {
      Statement find(db, "SELECT rowid FROM roms WHERE size = ?1 AND (crc = ?2 OR md5 = ?3 OR sha1 = ?4)");
      if (!find.ok()) return why = sqlite3_errmsg(db), false;
      find.number(1, size);
      find.text(2, hexDigits(w->sums.crc32, 8));
      find.text(3, hexBytes(w->sums.md5.data(), w->sums.md5.size()));
      find.text(4, hexBytes(w->sums.sha1.data(), w->sums.sha1.size()));
      int step;
      while ((step = sqlite3_step(*find)) == SQLITE_ROW) rows.insert(sqlite3_column_int64(*find, 0));
      if (step != SQLITE_DONE) return why = sqlite3_errmsg(db), false;
    }
    // Each candidate once, in the list's order, through the matcher as the list would give it.
    Statement row(db,
                  "SELECT s.name, s.description, s.parent, s.device, r.size, r.crc, r.md5, r.sha1, r.name, r.region,"
                  " r.status, r.processor FROM roms r JOIN sets s ON s.id = r.set_id WHERE r.rowid = ?");
    if (!row.ok()) return why = sqlite3_errmsg(db), false;
    for (const std::int64_t id : rows) {
      row.number(1, id);
      if (sqlite3_step(*row) != SQLITE_ROW) return why = sqlite3_errmsg(db), false;
      const std::string set = row.column(0), description = row.column(1), parent = row.column(2);
      const std::string sizeText = row.column(4), crc = row.column(5), md5 = row.column(6), sha1 = row.column(7);
      const std::string romName = row.column(8), region = row.column(9), status = row.column(10);
      const std::string processor = row.column(11);
      matcher.beginSet();
      matcher.setName(set);
      if (!parent.empty()) matcher.setParent(parent);
      if (sqlite3_column_int(*row, 3) != 0) matcher.setDevice();
      matcher.description(description);
      if (matcher.wantsSize(sizeText)) matcher.rom({romName, sizeText, crc, md5, sha1, status, region});
      if (!processor.empty()) matcher.cpu(region, processor);
      matcher.endSet();
      sqlite3_reset(*row);
    }
  }
  scan = matcher.result({});
  return true;
}

// Makes the cache folder (and its parents) for the user alone.
bool makeFolder(const std::string& folder, std::string& why) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Reads the list into the matcher and, beside it, into a new index that
// replaces file once whole; why says what kept it from being made.
ListScan readAndIndex(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted,
                      const std::string& folder, const std::string& file, const ListKey& key, std::string& why) {
  RomMatcher matcher(wanted);
  if (!makeFolder(folder, why)) return matcher.result(readRomList(path, name, matcher));
  const std::string building = file + ".building-" + std::to_string(::getpid());
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(building.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code == SQLITE_OK) {
    // The file is renamed into place only once whole: it needs no journal of its own.
    code = sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;", nullptr, nullptr, nullptr);
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db, SCHEMA, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    why = sqliteError(db, code);
    sqlite3_close_v2(db);
    ::unlink(building.c_str());
    return matcher.result(readRomList(path, name, matcher));
  }
  Recorder recorder(db, matcher);
  const ListRead read = readRomList(path, name, recorder);
  recorder.finish();
  bool made = !read.failed() && !recorder.failed();
  if (made) {
    Statement meta(db, "INSERT INTO meta VALUES (?, ?)");
    const std::pair<const char*, std::string> rows[] = {{"key", key.text},
                                                        {"version", std::to_string(LIST_INDEX_VERSION)},
                                                        {"list_name", recorder.headerName()},
                                                        {"list_version", recorder.headerVersion()}};
    for (const auto& [field, value] : rows) {
      meta.text(1, field);
      meta.text(2, value);
      made = made && meta.ok() && sqlite3_step(*meta) == SQLITE_DONE;
      sqlite3_reset(*meta);
    }
  }
  made = made && sqlite3_exec(db, INDEXES, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!made && !read.failed()) why = sqlite3_errmsg(db);
  sqlite3_close_v2(db);
  if (made && ::rename(building.c_str(), file.c_str()) != 0) {
    why = "cannot put it in place: " + std::string(std::strerror(errno));
    made = false;
  }
  if (!made) ::unlink(building.c_str());
  return matcher.result(read);
}

}  // namespace

std::string indexFileOf(const std::string& path, const std::string& folder) {
  const Checksums sums = checksumsOf(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
  return folder + "/list-" + hexBytes(sums.sha1.data(), 8) + ".sqlite";
}

ListScan scanIndexedList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted,
                         const std::string& folder) {
  ListKey key;
  if (folder.empty() || path == "-" || !keyOf(path, key)) return scanRomList(path, name, wanted);
  const std::string file = indexFileOf(key.realPath, folder);
  std::string why;
  bool rebuild = true;
  if (::access(file.c_str(), F_OK) == 0) {
    if (sqlite3* db = openIndex(file, why)) {
      Statement meta(db, "SELECT name, value FROM meta WHERE name IN ('key', 'version')");
      std::string storedKey, version;
      int step = SQLITE_ERROR;
      if (meta.ok()) {
        while ((step = sqlite3_step(*meta)) == SQLITE_ROW)
          (meta.column(0) == "key" ? storedKey : version) = meta.column(1);
      }
      if (!meta.ok() || step != SQLITE_DONE) {
        why = sqlite3_errmsg(db);
        rebuild = sqlite3_errcode(db) != SQLITE_BUSY;  // another run is at it
      } else if (version != std::to_string(LIST_INDEX_VERSION)) {
        why = "an index of another version";
      } else if (storedKey == key.text) {
        ListScan scan;
        const bool answered = answer(db, wanted, scan, why);
        sqlite3_close_v2(db);
        if (answered) return scan;
        ListScan read = scanRomList(path, name, wanted);
        read.indexNote = bypassed(name, file, why);
        return read;
      }
      sqlite3_close_v2(db);
    }
  }
  if (!rebuild) {
    ListScan read = scanRomList(path, name, wanted);
    read.indexNote = bypassed(name, file, why);
    return read;
  }
  const std::string before = why;  // an index that could not be read, and is made again
  std::string making;
  ListScan scan = readAndIndex(path, name, wanted, folder, file, key, making);
  if (!before.empty() || !making.empty()) scan.indexNote = bypassed(name, file, making.empty() ? before : making);
  return scan;
}

}  // namespace prog48
