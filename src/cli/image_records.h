// Intel HEX and Motorola S-record files read by libsrecord's own input classes
// (what srec_cat runs), with the rules it leaves to warnings added on top: a
// file must be whole (its end record, or an S-record count record that agrees),
// every line a record of the format or blank, and only DOS end-of-file padding
// after the end. A file that holds records anywhere else is damaged, not raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace prog48 {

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

// Whether the first non-blank line of text consists of a record's characters
// alone: ':' and hex digits (Intel HEX), or 'S', a digit and hex digits
// (S-record), ten characters at least. Guess when it is neither.
ImageFormat recordsOfFirstLine(std::string_view text);

// Why text cannot be read as records whatever its format: records saved as
// UTF-16, which no record reader takes. Empty when there is none.
std::string encodingProblem(std::string_view text);

// Every data byte of text in the format (IntelHex or SRecord).
RecordRead readRecords(std::string_view text, ImageFormat format);

}  // namespace prog48
