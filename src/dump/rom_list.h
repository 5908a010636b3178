// ROM lists: the files that name known dumps by size and hashes (MAME's
// machine list, Logiqx and clrmamepro datafiles, MAME software lists, any of
// them compressed with gzip or held in a zip), read streaming and matched
// against every dump being identified as they go by, so a list of hundreds of
// megabytes is read once and never sits in memory. Nothing a list points to
// (an external DTD, an entity) is ever loaded.
//
// Each shape of list is one row of listShapes(): how to know it by its first
// bytes and a reader that turns its bytes into the calls of a ListSink. The
// matching (rom_matcher.h) is the one sink; a new shape is a new row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/list_shape.h"
#include "system/failure.h"

namespace prog48 {

const std::vector<ListShape>& listShapes();

// The row whose shape the first bytes are; null for none.
const ListShape* listShapeOf(std::string_view head);

// Whether bytes given as a dump are a ROM list's: XML with rom elements, a
// clrmamepro datafile, or either compressed with gzip (a list given after
// another list's --dat, taken for a dump).
bool looksLikeRomList(std::string_view bytes);

// A list read to its end: ok, or EXIT_NO_IMAGE (cannot be opened or read),
// EXIT_BAD_IMAGE (not a list of any shape, or not well-formed with its line
// and column), EXIT_INTERRUPTED.
using ListRead = Failure;

// Any list given in pieces (a test's or the fuzzer's bytes, a pipe): the
// shape is chosen on the first bytes, then they go to its reader.
class RomListReader final : public ListParser {
 public:
  RomListReader(std::string name, ListSink& sink, int nesting = 0);
  ~RomListReader();
  RomListReader(const RomListReader&) = delete;
  RomListReader& operator=(const RomListReader&) = delete;

  // False once the bytes so far cannot be a list; nothing more is read then.
  bool feed(const char* bytes, std::size_t count, bool last);
  void* buffer(std::size_t count) override;
  bool feedBuffer(std::size_t count, bool last);
  bool parseBuffer(std::size_t count, bool last) override { return feedBuffer(count, last); }
  // Failed with EXIT_BAD_IMAGE if the bytes fed were not a whole list.
  ListRead finish();
  // Why the bytes so far are not a list, as ListParser::fault.
  Failure fault() const override;

 private:
  bool choose(bool last);
  std::string name_;
  ListSink& sink_;
  int nesting_;
  std::vector<char> head_;  // the first bytes, held until the shape is known
  std::size_t lent_ = 0;    // bytes of head_ lent by buffer()
  std::unique_ptr<ListParser> parser_;
  std::string refusal_;
  bool ended_ = false;
};

// A list file (path "-": standard input) read once to its end into sink.
// name is how messages call the file.
ListRead readRomList(const std::string& path, const std::string& name, ListSink& sink);

}  // namespace prog48
