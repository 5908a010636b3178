// The container shapes: a gzip stream (zlib) inflated as it comes into a
// reader that picks the inner shape again, and a zip archive (libzip) whose
// members that are lists are read in turn into the same sink.
#include <zlib.h>

#include <cstring>

#include "dump/list_limits.h"
#include "dump/rom_list_shapes.h"
#include "dump/zip_archive.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

// Inflated bytes handed on at a time.
constexpr std::size_t INFLATED = 256 * 1024;

class GzipReader final : public ListParser {
 public:
  GzipReader(const std::string& name, ListSink& sink, int nesting, const ListTable& table)
      : name_(name), inner_(table.anyReader(name, sink, nesting + 1)) {
    // 16 + the window: a gzip header and trailer around the deflate data.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipReader() override { inflateEnd(&z_); }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  void* buffer(std::size_t count) override {
    room_.resize(count);
    return room_.data();
  }

  bool parseBuffer(std::size_t count, bool last) override {
    if (fault_.failed()) return false;
    z_.next_in = reinterpret_cast<Bytef*>(room_.data());
    z_.avail_in = static_cast<uInt>(count);
    while (z_.avail_in > 0) {
      if (streamEnded_) {
        // Members one after another are one stream, as gunzip reads them.
        inflateReset(&z_);
        streamEnded_ = false;
      }
      void* out = inner_->buffer(INFLATED);
      if (out == nullptr) return failInner();
      z_.next_out = static_cast<Bytef*>(out);
      z_.avail_out = static_cast<uInt>(INFLATED);
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        fault_ = {EXIT_BAD_IMAGE, refusedAs(name_, "the gzip data is damaged after " + std::to_string(z_.total_in) +
                                                       " bytes: " + (z_.msg != nullptr ? z_.msg : "inflate failed"))};
        return false;
      }
      streamEnded_ = status == Z_STREAM_END;
      if (!inner_->parseBuffer(INFLATED - z_.avail_out, false)) return failInner();
    }
    if (last) {
      if (!streamEnded_) {
        fault_ = {EXIT_BAD_IMAGE,
                  refusedAs(name_, "the gzip data is cut short after " + std::to_string(z_.total_in) + " bytes")};
        return false;
      }
      if (!inner_->parseBuffer(0, true)) return failInner();
    }
    return true;
  }

  Failure fault() const override { return fault_; }

 private:
  bool failInner() {
    fault_ = inner_->fault();
    if (!fault_.failed()) fault_ = {EXIT_NO_IMAGE, refusedAs(name_, "out of memory")};
    return false;
  }

  std::string name_;
  z_stream z_{};
  std::unique_ptr<ListParser> inner_;
  std::vector<char> room_;
  Failure fault_;
  bool streamEnded_ = false;
};

// The members of a zip that are lists, read into sink; a zip holding none is refused.
Failure readMembers(const ZipOpening& opening, const std::string& name, ListSink& sink, int nesting,
                    const ListTable& table) {
  if (opening.failed()) return opening;
  if (nesting >= LIST_NESTING_LIMIT)
    return {EXIT_BAD_IMAGE,
            refusedAs(name, "a zip nested in containers more than " + std::to_string(LIST_NESTING_LIMIT) + " deep")};
  const ZipArchive& zip = *opening.archive;
  std::size_t lists = 0;
  for (const ZipMember& member : zip.members()) {
    std::string head;
    if (const Failure peek = zip.read(member,
                                      [&](const char* bytes, std::size_t n) {
                                        head.append(bytes, std::min(n, LIST_HEAD - head.size()));
                                        return head.size() < LIST_HEAD;
                                      });
        peek.failed())
      return peek;
    if (head.empty() || !table.readable(head)) continue;
    ++lists;
    const std::unique_ptr<ListParser> reader = table.anyReader(name + ":" + member.name, sink, nesting + 1);
    if (const Failure read = zip.read(member,
                                      [&](const char* bytes, std::size_t n) {
                                        void* room = reader->buffer(n);
                                        if (room == nullptr) return false;
                                        std::memcpy(room, bytes, n);
                                        return reader->parseBuffer(n, false);
                                      });
        read.failed())
      return read;
    if (!reader->fault().failed()) reader->parseBuffer(0, true);
    if (const Failure done = reader->fault(); done.failed()) return done;
  }
  if (lists == 0) {
    const std::size_t n = zip.members().size();
    return {EXIT_BAD_IMAGE, refusedAs(name, "a zip of " + std::to_string(n) + (n == 1 ? " file" : " files") +
                                                ", none of them a list: give ROMs with --roms or as dumps")};
  }
  return {};
}

// A zip fed as bytes (from a pipe, or inside another container): held whole, then read.
class ZipReader final : public ListParser {
 public:
  ZipReader(const std::string& name, ListSink& sink, int nesting, const ListTable& table)
      : name_(name), sink_(sink), nesting_(nesting), table_(table) {}

  void* buffer(std::size_t count) override {
    held_.resize(used_ + count);
    return held_.data() + used_;
  }

  bool parseBuffer(std::size_t count, bool last) override {
    if (fault_.failed()) return false;
    used_ += count;
    held_.resize(used_);
    if (used_ > LIST_MEMORY_LIMIT) {
      fault_ = {EXIT_BAD_IMAGE,
                refusedAs(name_, "a zip read from a pipe or a container is held whole, and this one is over " +
                                     std::to_string(LIST_MEMORY_LIMIT >> 20) + " MiB: give the zip file itself")};
      return false;
    }
    if (!last) return true;
    fault_ = readMembers(ZipArchive::fromBytes(std::move(held_), name_), name_, sink_, nesting_, table_);
    return !fault_.failed();
  }

  Failure fault() const override { return fault_; }

 private:
  std::string name_;
  ListSink& sink_;
  int nesting_;
  const ListTable& table_;
  std::vector<char> held_;
  std::size_t used_ = 0;
  Failure fault_;
};

}  // namespace

std::unique_ptr<ListParser> gzipListReader(const std::string& name, ListSink& sink, int nesting,
                                           const ListTable& table) {
  return std::make_unique<GzipReader>(name, sink, nesting, table);
}

bool looksLikeGzip(std::string_view head) { return head.starts_with("\x1F\x8B"); }

std::unique_ptr<ListParser> zipListReader(const std::string& name, ListSink& sink, int nesting,
                                          const ListTable& table) {
  return std::make_unique<ZipReader>(name, sink, nesting, table);
}

Failure readZipList(const std::string& path, const std::string& name, ListSink& sink, int nesting,
                    const ListTable& table) {
  return readMembers(ZipArchive::open(path, name), name, sink, nesting, table);
}

// A local file header, or the end of an empty archive.
bool looksLikeZip(std::string_view head) { return head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06"); }

}  // namespace prog48
