// The table of list shapes, the reader that picks a row by a list's first
// bytes, and the reading of a list file.
#include "dump/rom_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "dump/list_limits.h"
#include "dump/rom_list_shapes.h"
#include "system/exit_status.h"
#include "system/interrupt_signals.h"

namespace prog48 {
namespace {

// Bytes read from a file at a time.
constexpr std::size_t CHUNK = 256 * 1024;

bool startsWith(std::string_view head, std::string_view magic) { return head.starts_with(magic); }

}  // namespace

const std::vector<ListShape>& listShapes() {
  static const std::vector<ListShape> rows = {
      {"XML (MAME's -listxml, a Logiqx datafile, a software list)", looksLikeXml, xmlListReader, nullptr},
      {"a clrmamepro datafile", looksLikeDat, datListReader, nullptr},
      {"gzip", looksLikeGzip, gzipListReader, nullptr},
      {"zip", looksLikeZip, zipListReader, nullptr, readZipList},
      {"7z", [](std::string_view h) { return startsWith(h, "7z\xBC\xAF\x27\x1C"); }, nullptr,
       "7z archives are not read: unpack it first"},
      {"xz",
       [](std::string_view h) {
         return startsWith(h, std::string_view("\xFD"
                                               "7zXZ\0",
                                               6));
       },
       nullptr, "xz-compressed lists are not read: unpack it first (unxz), or compress it with gzip"},
      {"bzip2", [](std::string_view h) { return startsWith(h, "BZh"); }, nullptr,
       "bzip2-compressed lists are not read: unpack it first (bunzip2), or compress it with gzip"},
      {"zstd", [](std::string_view h) { return startsWith(h, "\x28\xB5\x2F\xFD"); }, nullptr,
       "zstd-compressed lists are not read: unpack it first (unzstd), or compress it with gzip"},
      {"RAR", [](std::string_view h) { return startsWith(h, "Rar!\x1A\x07"); }, nullptr,
       "RAR archives are not read: unpack it first"},
  };
  return rows;
}

const ListShape* listShapeOf(std::string_view head) {
  // An empty file is an XML list without its root, refused as such.
  if (head.empty()) return &listShapes().front();
  for (const ListShape& row : listShapes()) {
    if (row.recognises(head)) return &row;
  }
  return nullptr;
}

namespace {

std::unique_ptr<ListParser> anyListReader(const std::string& name, ListSink& sink, int nesting) {
  return std::make_unique<RomListReader>(name, sink, nesting);
}

bool readableList(std::string_view head) {
  const ListShape* shape = listShapeOf(head);
  return shape != nullptr && shape->reader != nullptr;
}

// The table as the containers' readers reach it.
const ListTable TABLE{anyListReader, readableList};

// What bytes that are no list's look like, for the refusal.
std::string lookOf(std::string_view head) {
  const bool text = std::all_of(head.begin(), head.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 || c == '\n' || c == '\r' || c == '\t';
  });
  if (text) return "it is text, but neither XML nor a clrmamepro datafile";
  return "it is binary data, not a list (a dump? identify takes dumps as FILE, not with --dat)";
}

}  // namespace

RomListReader::RomListReader(std::string name, ListSink& sink, int nesting)
    : name_(std::move(name)), sink_(sink), nesting_(nesting) {}

RomListReader::~RomListReader() = default;

bool RomListReader::choose(bool last) {
  const std::string_view head(head_.data(), head_.size());
  // The shape is known once a row knows these bytes, or when no more will come to tell.
  const ListShape* shape = head.empty() ? nullptr : listShapeOf(head);
  if (shape == nullptr && head.size() < LIST_HEAD && !last) return true;
  if (shape == nullptr) shape = listShapeOf(head);
  if (shape == nullptr || shape->reader == nullptr) {
    refusal_ = refusedAs(name_, shape != nullptr ? shape->refusal : lookOf(head.substr(0, LIST_HEAD)));
    return false;
  }
  if (nesting_ > LIST_NESTING_LIMIT) {
    refusal_ =
        refusedAs(name_, "a container nested in containers more than " + std::to_string(LIST_NESTING_LIMIT) + " deep");
    return false;
  }
  parser_ = shape->reader(name_, sink_, nesting_, TABLE);
  std::vector<char> held;
  held.swap(head_);
  if (!held.empty()) {
    void* room = parser_->buffer(held.size());
    if (room == nullptr) return false;
    std::copy(held.begin(), held.end(), static_cast<char*>(room));
  }
  return parser_->parseBuffer(held.size(), last);
}

void* RomListReader::buffer(std::size_t count) {
  if (parser_) return parser_->buffer(count);
  lent_ = head_.size();
  head_.resize(lent_ + count);
  return head_.data() + lent_;
}

bool RomListReader::feedBuffer(std::size_t count, bool last) {
  if (!refusal_.empty()) return false;
  if (ended_) return !fault().failed();
  ended_ = last;
  if (parser_) return parser_->parseBuffer(count, last);
  head_.resize(lent_ + count);
  return choose(last);
}

bool RomListReader::feed(const char* bytes, std::size_t count, bool last) {
  // The token limit is looked at between pieces, so no piece much larger than it goes in unlooked at.
  constexpr std::size_t MOST = LIST_TOKEN_LIMIT;
  do {
    const std::size_t n = std::min(count, MOST);
    // An empty piece has no room to lend (an empty vector's data is null), and needs none.
    void* room = buffer(n);
    if (room == nullptr && n != 0) return false;
    if (n != 0) std::memcpy(room, bytes, n);
    if (!feedBuffer(n, last && n == count)) return false;
    bytes += n;
    count -= n;
  } while (count > 0);
  return true;
}

Failure RomListReader::fault() const {
  if (!refusal_.empty()) return {EXIT_BAD_IMAGE, refusal_};
  return parser_ ? parser_->fault() : Failure{};
}

ListRead RomListReader::finish() {
  if (!ended_ && !fault().failed()) feed(nullptr, 0, true);
  return fault();
}

bool looksLikeRomList(std::string_view bytes) {
  if (looksLikeGzip(bytes)) {
    // Enough of the inflated start to tell: a list's first rom comes early.
    std::string head(64 * 1024, '\0');
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    z.next_out = reinterpret_cast<Bytef*>(head.data());
    z.avail_out = static_cast<uInt>(head.size());
    inflate(&z, Z_SYNC_FLUSH);
    head.resize(head.size() - z.avail_out);
    inflateEnd(&z);
    return !looksLikeGzip(head) && looksLikeRomList(head);
  }
  if (looksLikeDat(bytes)) return true;
  if (!looksLikeXml(bytes)) return false;
  for (std::size_t at = bytes.find("<rom"); at != std::string_view::npos; at = bytes.find("<rom", at + 1)) {
    const char after = at + 4 < bytes.size() ? bytes[at + 4] : '\0';
    if (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '/' || after == '>') return true;
  }
  return false;
}

ListRead readRomList(const std::string& path, const std::string& name, ListSink& sink) {
  int fd = 0;
  if (path != "-") {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interrupt_signals::raised());
  }
  if (fd < 0) {
    if (errno == EINTR) return {EXIT_INTERRUPTED, "interrupted while opening " + name};
    return {EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(errno)};
  }
  // Closed on every return, and on an exception (memory running out) too.
  struct Closing {
    int fd;
    ~Closing() {
      if (fd != 0) ::close(fd);
    }
  } const closing{fd};
  RomListReader reader(name, sink);
  bool first = true;
  bool going = true;
  while (going) {
    void* room = reader.buffer(CHUNK);
    if (room == nullptr) return reader.finish();
    const ssize_t n = ::read(fd, room, CHUNK);
    if (n < 0 && errno == EINTR && !interrupt_signals::raised()) continue;
    if (n < 0 || interrupt_signals::raised()) {
      const int error = errno;
      if (interrupt_signals::raised()) return {EXIT_INTERRUPTED, "interrupted while reading " + name};
      return {EXIT_NO_IMAGE, "cannot read " + name + ": " + std::strerror(error)};
    }
    if (first) {
      first = false;
      // A shape with its own way of reading a named file (a zip's directory is at its end) takes it whole.
      struct stat st {};
      const ListShape* shape = listShapeOf({static_cast<const char*>(room), std::size_t(n)});
      if (shape != nullptr && shape->file != nullptr && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return shape->file(path == "-" ? "/dev/stdin" : path, name, sink, 0, TABLE);
      }
    }
    going = reader.feedBuffer(std::size_t(n), n == 0) && n != 0;
  }
  return reader.finish();
}

}  // namespace prog48
