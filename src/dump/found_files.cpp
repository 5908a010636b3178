// foundFiles: std::filesystem's walk, with a zip known by its first bytes.
#include "dump/found_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "system/exit_status.h"
#include "system/whole_file.h"

namespace prog48 {
namespace {

namespace fs = std::filesystem;

// A zip's local header or an empty archive's end, in the file's first bytes.
bool isZip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

void addFile(std::vector<FoundFile>& found, const std::string& path, const std::string& name) {
  if (!isZip(path)) {
    found.push_back({name, path, nullptr, {}, {}});
    return;
  }
  ZipOpening opening = ZipArchive::open(path, name);
  if (opening.failed()) {
    found.push_back({name, path, nullptr, {}, opening});
    return;
  }
  const std::shared_ptr<const ZipArchive> zip = std::move(opening.archive);
  std::vector<ZipMember> members = zip->members();
  std::sort(members.begin(), members.end(), [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
  for (const ZipMember& m : members) found.push_back({name + ":" + m.name, path, zip, m, {}});
}

}  // namespace

std::vector<FoundFile> foundFiles(const std::string& path, const std::string& name) {
  std::vector<FoundFile> found;
  std::error_code error;
  if (path == whole_file::STANDARD_STREAM || !fs::is_directory(path, error)) {
    if (path == whole_file::STANDARD_STREAM)
      found.push_back({name, path, nullptr, {}, {}});
    else
      addFile(found, path, name);
    return found;
  }
  std::vector<fs::path> files;
  fs::recursive_directory_iterator walk(path, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    if (entry.path().filename().string().starts_with(".")) {
      if (entry.is_directory(error) && !entry.is_symlink(error)) walk.disable_recursion_pending();
      continue;
    }
    // is_regular_file follows a symbolic link: a link to a file is taken, one to a folder is not walked.
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  if (error) {
    found.push_back({name, path, nullptr, {}, {EXIT_NO_IMAGE, "cannot read " + name + ": " + error.message()}});
    return found;
  }
  std::sort(files.begin(), files.end());
  const fs::path root(path);
  for (const fs::path& file : files)
    addFile(found, file.string(), (fs::path(name) / file.lexically_relative(root)).string());
  return found;
}

Failure readFound(const FoundFile& found, std::string& bytes, std::uint64_t limit, const std::string& tooLarge) {
  if (found.failed.failed()) return found.failed;
  const Failure larger{EXIT_BAD_IMAGE, found.name + ": " + tooLarge};
  if (found.zip) {
    if (found.member.size > limit) return larger;
    const Failure read = found.zip->readAll(found.member, bytes, limit);
    return read.failed() && bytes.size() > limit ? larger : read;
  }
  const int error = whole_file::readAll(found.path, bytes, std::size_t(limit));
  if (error == EINTR) return {EXIT_INTERRUPTED, "interrupted while reading " + found.name};
  if (error == EFBIG) return larger;
  if (error != 0) return {EXIT_NO_IMAGE, "cannot read " + found.name + ": " + std::strerror(error)};
  return {};
}

}  // namespace prog48
