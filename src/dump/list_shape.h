// What every shape of ROM list shares: the calls a reader makes of its sink
// as it reads (ListSink), the reader's own face (ListParser), and the row of
// the table of shapes (ListShape). The shapes' readers see only this file, so
// a container (a gzip, a zip) reaches the other rows through the ListTable it
// is handed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "system/failure.h"

namespace prog48 {

// One rom entry as a list gives it: texts still as written, hashes unparsed.
// A field the entry lacks is empty.
struct ListRom {
  std::string_view name;
  std::string_view size;
  std::string_view crc;
  std::string_view md5;
  std::string_view sha1;
  std::string_view status;  // "baddump", "nodump", "good", "verified"...
  std::string_view region;  // the rom's region, or its software's dataarea
};

// What a reader tells of a list, in the list's order. A set's fields may come
// in any order before its end (a description after its roms, a processor
// after both); the sink settles a set at endSet.
class ListSink {
 public:
  virtual ~ListSink() = default;
  // The list's own name and version (a header, MAME's build), once or never.
  virtual void header(std::string_view name, std::string_view version) = 0;
  // Whether entries of this many bytes are worth the reader's time (a rom of
  // another size is passed over unread); size is as written.
  virtual bool wantsSize(std::string_view size) = 0;
  virtual void beginSet() = 0;
  virtual void setName(std::string_view name) = 0;
  virtual void setParent(std::string_view cloneOf) = 0;
  virtual void setDevice() = 0;
  virtual void description(std::string_view text) = 0;
  virtual void rom(const ListRom& rom) = 0;
  // A processor of the set: its tag and the name the list gives its type.
  virtual void cpu(std::string_view tag, std::string_view name) = 0;
  virtual void endSet() = 0;
};

// A reader of one shape, fed the list's bytes in order. Failed readers keep
// their first complaint and read no more.
class ListParser {
 public:
  virtual ~ListParser() = default;
  // Room for up to count bytes, filled by the caller then handed over with
  // parseBuffer: a file's bytes are never copied twice.
  virtual void* buffer(std::size_t count) = 0;
  // False once the bytes so far cannot be a list of the shape.
  virtual bool parseBuffer(std::size_t count, bool last) = 0;
  // Why the bytes are not a list ("cannot read l.xml as a ROM list: line 3,
  // column 7: mismatched tag", EXIT_BAD_IMAGE; out of memory, EXIT_NO_IMAGE);
  // no failure while they may be one.
  virtual Failure fault() const = 0;
};

// What a container's reader needs of the table: a reader that picks the
// shape of what the container holds, and whether bytes begin a list of any
// shape that is read.
struct ListTable {
  std::unique_ptr<ListParser> (*anyReader)(const std::string& name, ListSink& sink, int nesting);
  bool (*readable)(std::string_view head);
};

// One shape of list.
struct ListShape {
  const char* name;  // as messages and the help name it
  // Whether bytes beginning so are this shape (head may be short: the whole file).
  bool (*recognises)(std::string_view head);
  // The reader, for the list named name, telling sink; nesting counts the
  // containers around it. Null for a shape that is refused.
  std::unique_ptr<ListParser> (*reader)(const std::string& name, ListSink& sink, int nesting, const ListTable& table);
  // For a refused shape: why ("7z archives are not read: unpack it first").
  const char* refusal;
  // For a shape read from a named file its own way (a zip, by its directory at
  // the end); null: the file's bytes go to the reader.
  Failure (*file)(const std::string& path, const std::string& name, ListSink& sink, int nesting,
                  const ListTable& table) = nullptr;
};

// "cannot read NAME as a ROM list: WHY", every shape's refusal.
inline std::string refusedAs(const std::string& name, const std::string& why) {
  return "cannot read " + name + " as a ROM list: " + why;
}

// How many first bytes listShapeOf wants to see when the list has them.
inline constexpr std::size_t LIST_HEAD = 512;

}  // namespace prog48
