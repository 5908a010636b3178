// The image formats, one row a format: the word --format takes, its name in
// messages, the extensions a file is known by (with the address size an
// S-record output takes from its own), and for a records format its syntax
// (image_records.h: the libsrecord classes that read and write it and the
// lines that end it). --format, its help and refusals, the format a name
// chooses and what each format reads and writes all come from the rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/failure.h"

namespace prog48 {

// Guess: no --format; the name or the content decides.
enum class ImageFormat { Guess, Raw, IntelHex, SRecord };

struct RecordSyntax;  // image_records.h
// The records formats' syntax, defined beside their reading (image_records.cpp)
// so that the rows name them without including what reads them.
extern const RecordSyntax INTEL_HEX_SYNTAX;
extern const RecordSyntax S_RECORD_SYNTAX;

struct FormatExtension {
  std::string_view name;  // lower case, without the dot
  int addressBytes;       // of an output's records: S1 (2), S2 (3) or S3 (4); 0 for raw bytes
};

struct ImageFormatRow {
  ImageFormat id;
  std::string_view option;  // --format's word: "ihex"
  std::string_view title;   // in messages: "Intel HEX"
  std::vector<FormatExtension> extensions;
  // Null for raw bytes, which carry no addresses and are their own file.
  const RecordSyntax* syntax;
};

// Raw first; the records formats after it.
const std::vector<ImageFormatRow>& imageFormats();
// The row of a format (Raw for Guess); the row --format names, null for none.
const ImageFormatRow& formatRow(ImageFormat id);
const ImageFormatRow* formatNamed(std::string_view option);
// "raw, ihex or srec": the words --format takes.
std::string formatOptions();
// ".bin/.rom/.raw raw, .hex/.ihx/.ihex ihex, ...": the extensions each word is chosen by.
std::string formatExtensions();

// A file's content, or why it cannot be made (EXIT_CANNOT_WRITE).
struct ImageText : Failure {
  std::string bytes;
};

// The format a name's extension tells (any case): a row's, or Raw (a name
// without one of the rows' extensions, and "-").
ImageFormat formatForName(const std::string& name);
// The row whose extension the name ends in (any case); null for none.
const ImageFormatRow* rowForName(const std::string& name);
// The address bytes of an output's records by its extension (.s28 3, .s37 4),
// otherwise 2.
int srecordAddressBytes(const std::string& name);
// The extension of a name in lower case, without the dot; empty for none.
std::string extensionOf(const std::string& name);

}  // namespace prog48
