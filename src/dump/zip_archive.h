// A zip archive read through libzip: its members (files, not folders) in the
// archive's order and each member's bytes streamed, for the lists held in a
// zip and the dumps and ROM files a romset zip holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/failure.h"

struct zip;  // libzip's archive

namespace prog48 {

struct ZipMember {
  std::string name;  // as the archive names it ("sub/a.bin")
  std::uint64_t size = 0;
  std::uint64_t index = 0;
};

class ZipArchive;

// An archive opened, or why not: EXIT_NO_IMAGE (cannot be opened),
// EXIT_BAD_IMAGE (not a zip libzip can read).
struct ZipOpening : Failure {
  std::unique_ptr<ZipArchive> archive;
};

class ZipArchive {
 public:
  // name: how messages call the archive.
  static ZipOpening open(const std::string& path, const std::string& name);
  // An archive whose bytes are all in memory (one read from a pipe).
  static ZipOpening fromBytes(std::vector<char> bytes, const std::string& name);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<ZipMember>& members() const { return members_; }
  // The member's bytes in pieces, in order, to piece; it returns false to stop.
  // Failed with EXIT_BAD_IMAGE (damaged, encrypted) or EXIT_INTERRUPTED.
  Failure read(const ZipMember& member, const std::function<bool(const char*, std::size_t)>& piece) const;
  // The member's bytes whole; failed with EXIT_BAD_IMAGE when larger than
  // limit (bytes then hold more than limit, not all of it).
  Failure readAll(const ZipMember& member, std::string& bytes, std::uint64_t limit) const;

 private:
  ZipArchive() = default;
  static ZipOpening opened(::zip* archive, const std::string& name);
  ::zip* archive_ = nullptr;
  std::vector<char> bytes_;
  std::string name_;
  std::vector<ZipMember> members_;
};

}  // namespace prog48
