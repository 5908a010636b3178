// The files a path given for dumps or ROM files stands for: a folder, every
// regular file below it (sorted by path; symbolic links to files followed,
// not to folders; names beginning with a dot left out); a zip archive, each of
// its members ("set.zip:a.bin"), never the archive itself; any other file,
// itself. Zips found in a folder are opened likewise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dump/zip_archive.h"
#include "system/failure.h"

namespace prog48 {

struct FoundFile {
  std::string name;                       // how messages call it: "dumps/a.bin", "set.zip:a.bin"
  std::string path;                       // the file on disk, or the zip holding it
  std::shared_ptr<const ZipArchive> zip;  // the archive of a member; null for a file
  ZipMember member;
  Failure failed;  // a folder or zip that could not be read: it stands for no file
};

// path as the files it stands for, in order; name is how messages call path.
std::vector<FoundFile> foundFiles(const std::string& path, const std::string& name);

// The found file's bytes, at most limit of them; failed with EXIT_NO_IMAGE
// (cannot be read), EXIT_BAD_IMAGE (larger: tooLarge says why; a damaged
// member) or EXIT_INTERRUPTED, each message naming the file.
Failure readFound(const FoundFile& found, std::string& bytes, std::uint64_t limit, const std::string& tooLarge);

}  // namespace prog48
