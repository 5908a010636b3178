// Intel HEX and Motorola S-record files read strictly: every non-blank line
// must be a record of the format with its checksum right, the file must end
// with its end record, and no two records may give one address different
// bytes. A file that holds records anywhere else is damaged, not raw.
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
};

// A UTF-8 byte-order mark, which some editors put before the first record.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Whether line (without its line end and trailing white space) is a
// well-formed record of the format, its checksum right.
bool isRecord(std::string_view line, ImageFormat format);

// The first non-blank lines of text (past a byte-order mark), without their
// line ends and trailing white space: what a format is recognised by.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t most);

// Whether a line of text begins as a record of the format (':', or 'S' and a digit), whole or not.
bool beginsAsRecords(std::string_view text, ImageFormat format);

// Every data byte of text in the format (IntelHex or SRecord).
RecordRead readRecords(std::string_view text, ImageFormat format);

}  // namespace prog48
