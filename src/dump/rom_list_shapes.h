// The readers behind the rows of listShapes(), each in its own file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dump/list_shape.h"

namespace prog48 {

// XML through expat: MAME's -listxml, Logiqx datafiles, MAME software lists.
std::unique_ptr<ListParser> xmlListReader(const std::string& name, ListSink& sink, int nesting, const ListTable& table);
bool looksLikeXml(std::string_view head);

// clrmamepro's own text datafiles: "clrmamepro ( ... )", "game ( ... )".
std::unique_ptr<ListParser> datListReader(const std::string& name, ListSink& sink, int nesting, const ListTable& table);
bool looksLikeDat(std::string_view head);

// gzip through zlib: the inflated bytes are a list of any shape.
std::unique_ptr<ListParser> gzipListReader(const std::string& name, ListSink& sink, int nesting,
                                           const ListTable& table);
bool looksLikeGzip(std::string_view head);

// zip archives through libzip: each member that is a list is read.
std::unique_ptr<ListParser> zipListReader(const std::string& name, ListSink& sink, int nesting, const ListTable& table);
Failure readZipList(const std::string& path, const std::string& name, ListSink& sink, int nesting,
                    const ListTable& table);
bool looksLikeZip(std::string_view head);

}  // namespace prog48
