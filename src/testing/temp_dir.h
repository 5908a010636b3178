// TempDir: a fresh folder of its own under the system's temporary folder
// (tests run in parallel), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace prog48 {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "prog48-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // The path of a name inside, as text.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace prog48
