// Intel HEX and Motorola S-record files read and written by libsrecord's own
// classes (what srec_cat runs), each format's syntax one RecordSyntax. The
// rules libsrecord leaves to warnings are added on top of its reading: a file
// must be whole (its end record, or an S-record count record that agrees),
// every line a record of the format or blank, and only DOS end-of-file
// padding after the end. A file that holds records anywhere else is damaged,
// not raw.
#pragma once

#include <srecord/input.h>
#include <srecord/output.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_formats.h"

namespace prog48 {

struct RecordSyntax {
  std::string_view record;  // one record, in messages: "Intel HEX record"
  char start;               // the character every record begins with
  bool tagged;              // a digit after start gives the record's type (S-records)
  // The libsrecord classes that read and write a file of the format, by path.
  srecord::input::pointer (*input)(const std::string& path);
  srecord::output::pointer (*output)(const std::string& path);
  // A line (a record libsrecord has read) that ends the file; one that may
  // end it as the file's last record (an S-record count, checked by libsrecord).
  bool (*ends)(std::string_view line);
  bool (*mayEnd)(std::string_view line);
  // Whether an output ends with a start address record, which its readers expect (S9).
  bool writesStartAddress;
  // The address bytes of every output (Intel HEX 2: no extended address
  // records below 64 KiB); 0 when the output's extension chooses them.
  int fixedAddressBytes;
};

// One data byte at its address as the file gives it (before any offset).
struct RecordByte {
  std::uint64_t address;
  std::uint8_t value;
  std::size_t line;  // 1-based, for messages
};

struct RecordRead {
  std::vector<RecordByte> bytes;  // in file order
  std::string error;              // set: "LINE: what" or a whole-file reason; nothing else holds
  bool noRecord = false;          // with error: not one line begins as a record of the format
};

// The records format whose record the first non-blank line of text is, its
// characters alone (':' and hex digits; 'S', a digit and hex digits), ten
// characters at least; null when it is none.
const ImageFormatRow* recordsOfFirstLine(std::string_view text);

// Why text cannot be read as records whatever its format: records saved as
// UTF-16 (a byte-order mark and a whole first record line), which no record
// reader takes. Empty when there is none.
std::string encodingProblem(std::string_view text);

// Every data byte of text read with the syntax.
RecordRead readRecords(std::string_view text, const RecordSyntax& syntax);

// values, the locations from start up, as a file of the syntax (every
// location written, erased ones too); addressBytes chooses S1, S2 or S3.
ImageText writeRecords(const std::vector<std::uint8_t>& values, std::uint32_t start, const RecordSyntax& syntax,
                       int addressBytes);

}  // namespace prog48
