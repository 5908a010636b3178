// The index of a list in SQLite: the first run against a named list file
// stores its entries in a database of its own under the cache folder; later
// runs look the dumps up there instead of reading the list. The key is the
// list's real path with its device, inode, size, modification and change
// times (nanoseconds) and the reader's version, so a list edited, replaced or
// moved is read afresh; one database a list path, replaced whole (written
// beside it and renamed over it) when the key changes. A pipe or standard
// input is read and not kept. An index that cannot serve (damaged, locked past
// a short wait, of another version, a folder that cannot be written, a full
// disk) is bypassed with one note and the list read instead.
#pragma once

#include <string>
#include <vector>

#include "dump/rom_matcher.h"

namespace prog48 {

// Bumped whenever what an index holds, or how a list is read into it, changes.
inline constexpr int LIST_INDEX_VERSION = 1;

// The findings for the wanted dumps, from the index in folder when it serves
// (built as the list is read when it is missing or stale); folder empty: the
// list itself. scan.indexNote says why an index was bypassed.
ListScan scanIndexedList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted,
                         const std::string& folder);

// The database that holds the index of the list at path (its real path), under folder.
std::string indexFileOf(const std::string& path, const std::string& folder);

}  // namespace prog48
