// ZipArchive over libzip: members listed once when the archive opens.
#include "dump/zip_archive.h"

#include <zip.h>

#include <cerrno>
#include <cstring>

#include "system/exit_status.h"
#include "system/interrupt_signals.h"

namespace prog48 {
namespace {

constexpr std::size_t PIECE = 256 * 1024;

std::string zipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

ZipOpening ZipArchive::opened(::zip* archive, const std::string& name) {
  ZipOpening opening;
  opening.archive.reset(new ZipArchive());
  ZipArchive& a = *opening.archive;
  a.archive_ = archive;
  a.name_ = name;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) continue;
    const std::string member = st.name;
    if (member.empty() || member.back() == '/') continue;  // a folder
    a.members_.push_back({member, (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0, zip_uint64_t(i)});
  }
  return opening;
}

ZipOpening ZipArchive::open(const std::string& path, const std::string& name) {
  int code = 0;
  ::zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
      return failedWith<ZipOpening>(EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(errno));
    return failedWith<ZipOpening>(EXIT_BAD_IMAGE, "cannot read " + name + " as a zip: " + zipError(code));
  }
  return opened(archive, name);
}

ZipOpening ZipArchive::fromBytes(std::vector<char> bytes, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ::zip* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (source != nullptr) zip_source_free(source);
    return failedWith<ZipOpening>(EXIT_BAD_IMAGE, "cannot read " + name + " as a zip: " + why);
  }
  zip_error_fini(&error);
  ZipOpening opening = opened(archive, name);
  opening.archive->bytes_ = std::move(bytes);  // the source reads them until the archive closes
  return opening;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Failure ZipArchive::read(const ZipMember& member, const std::function<bool(const char*, std::size_t)>& piece) const {
  const std::string name = name_ + ":" + member.name;
  zip_file_t* file = zip_fopen_index(archive_, member.index, 0);
  if (file == nullptr) return {EXIT_BAD_IMAGE, "cannot read " + name + ": " + zip_strerror(archive_)};
  std::vector<char> buffer(PIECE);
  for (;;) {
    if (interrupt_signals::raised()) {
      zip_fclose(file);
      return {EXIT_INTERRUPTED, "interrupted while reading " + name};
    }
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      const std::string why = zip_file_strerror(file);
      zip_fclose(file);
      return {EXIT_BAD_IMAGE, "cannot read " + name + ": " + why};
    }
    if (n == 0 || !piece(buffer.data(), std::size_t(n))) break;
  }
  zip_fclose(file);
  return {};
}

Failure ZipArchive::readAll(const ZipMember& member, std::string& bytes, std::uint64_t limit) const {
  bytes.clear();
  bool over = false;
  const Failure read = this->read(member, [&](const char* data, std::size_t n) {
    bytes.append(data, n);
    over = bytes.size() > limit;
    return !over;
  });
  if (read.failed()) return read;
  if (over) return {EXIT_BAD_IMAGE, name_ + ":" + member.name + ": larger than " + std::to_string(limit) + " bytes"};
  return {};
}

}  // namespace prog48
