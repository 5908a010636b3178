// Records by hand: both formats are a letter and hexadecimal byte pairs with a
// checksum, so the reader can name the exact line of any damage.
#include "cli/image_records.h"
#include "system/hex_text.h"

#include <optional>

namespace prog48 {

namespace {

// The byte pairs after the first `skip` characters; nothing when any is not hex or one is odd.
std::optional<std::vector<std::uint8_t>> pairsOf(std::string_view line, std::size_t skip) {
  if (line.size() < skip || (line.size() - skip) % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = skip; i < line.size(); i += 2) {
    const int hi = hexDigitValue(line[i]), lo = hexDigitValue(line[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::string_view trimmedEnd(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\f' ||
                           line.back() == '\v')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view withoutMark(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

// Calls each(line, number) for every non-blank line; stops when it returns false.
template <typename Each>
void forLines(std::string_view text, Each each) {
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string_view line = trimmedEnd(raw);
    if (line.empty()) continue;
    if (!each(line, number)) return;
  }
}

// Whether the line begins as a record of the format, whatever follows.
bool startsAsRecord(std::string_view line, bool hex) {
  return hex ? line.starts_with(':') : line.size() > 1 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9';
}

// A decoded record: its type and the bytes after the count (HEX: address,
// type, data; S-record: address and data), checksum dropped.
struct Record {
  int type = 0;
  std::vector<std::uint8_t> body;
  std::string problem;  // set when the line is not a well-formed record
};

Record parseHex(std::string_view line) {
  Record r;
  if (!startsAsRecord(line, true)) return {0, {}, "not an Intel HEX record"};
  const auto bytes = pairsOf(line, 1);
  if (!bytes || bytes->size() < 5) return {0, {}, "not an Intel HEX record (odd length or a non-hex digit)"};
  const std::size_t count = (*bytes)[0];
  if (bytes->size() != count + 5) return {0, {}, "the record's length does not match its byte count"};
  unsigned sum = 0;
  for (const auto b : *bytes) sum += b;
  if ((sum & 0xFF) != 0) return {0, {}, "checksum mismatch"};
  r.type = (*bytes)[3];
  r.body.assign(bytes->begin() + 1, bytes->end() - 1);
  return r;
}

Record parseSRecord(std::string_view line) {
  Record r;
  if (!startsAsRecord(line, false)) return {0, {}, "not an S-record"};
  const auto bytes = pairsOf(line, 2);
  if (!bytes || bytes->size() < 3) return {0, {}, "not an S-record (odd length or a non-hex digit)"};
  const std::size_t count = (*bytes)[0];
  if (bytes->size() != count + 1) return {0, {}, "the record's length does not match its byte count"};
  unsigned sum = 0;
  for (const auto b : *bytes) sum += b;
  if ((sum & 0xFF) != 0xFF) return {0, {}, "checksum mismatch"};
  r.type = line[1] - '0';
  r.body.assign(bytes->begin() + 1, bytes->end() - 1);
  return r;
}

std::uint64_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value << 8 | bytes[from + i];
  return value;
}

std::string at(std::size_t line, const std::string& what) { return std::to_string(line) + ": " + what; }

// One HEX record into out; false with the error set.
bool takeHex(const Record& r, std::size_t line, std::uint64_t& base, bool& ended, RecordRead& out) {
  const std::size_t n = r.body.size() - 3;  // data bytes
  switch (r.type) {
    case 0x00: {
      const std::uint64_t address = base + bigEndian(r.body, 0, 2);
      for (std::size_t i = 0; i < n; ++i) out.bytes.push_back({address + i, r.body[3 + i], line});
      return true;
    }
    case 0x01:
      ended = true;
      return true;
    case 0x02:
    case 0x04:
      if (n != 2) break;
      base = bigEndian(r.body, 3, 2) << (r.type == 0x02 ? 4 : 16);
      return true;
    case 0x03:
    case 0x05:  // start addresses: nothing to program
      return true;
    default:
      out.error = at(line, "record type " + std::to_string(r.type) + " is not an Intel HEX record type");
      return false;
  }
  out.error = at(line, "an address record needs two data bytes");
  return false;
}

bool takeSRecord(const Record& r, std::size_t line, bool& ended, RecordRead& out) {
  static constexpr std::size_t ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  const std::size_t width = ADDRESS_BYTES[r.type];
  if (width == 0 || r.body.size() < width) {
    // Built up in steps: GCC 12 warns falsely (-Wrestrict) on "S" + to_string() here.
    std::string what = "S";
    what += static_cast<char>('0' + r.type);
    what += " is not an S-record type (or is too short)";
    out.error = at(line, what);
    return false;
  }
  if (r.type >= 1 && r.type <= 3) {
    const std::uint64_t address = bigEndian(r.body, 0, width);
    for (std::size_t i = width; i < r.body.size(); ++i) out.bytes.push_back({address + i - width, r.body[i], line});
  }
  if (r.type >= 7) ended = true;
  return true;
}

}  // namespace

bool isRecord(std::string_view line, ImageFormat format) {
  line = trimmedEnd(line);
  const Record r = format == ImageFormat::IntelHex ? parseHex(line) : parseSRecord(line);
  return r.problem.empty();
}

std::vector<std::string_view> firstLines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> lines;
  forLines(withoutMark(text), [&](std::string_view line, std::size_t) {
    lines.push_back(line);
    return lines.size() < most;
  });
  return lines;
}

bool beginsAsRecords(std::string_view text, ImageFormat format) {
  const bool hex = format == ImageFormat::IntelHex;
  bool any = false;
  forLines(withoutMark(text), [&](std::string_view line, std::size_t) {
    any = startsAsRecord(line, hex);
    return !any;
  });
  return any;
}

RecordRead readRecords(std::string_view text, ImageFormat format) {
  RecordRead out;
  const bool hex = format == ImageFormat::IntelHex;
  // A line that begins as a record of the format counts, damaged or not: its damage is what to tell.
  if (!beginsAsRecords(text, format)) {
    out.error = hex ? "holds no Intel HEX records" : "holds no S-records";
    return out;
  }
  std::uint64_t base = 0;
  bool ended = false;
  forLines(withoutMark(text), [&](std::string_view line, std::size_t number) {
    const Record r = hex ? parseHex(line) : parseSRecord(line);
    if (!r.problem.empty()) {
      out.error = at(number, r.problem);
      return false;
    }
    if (ended) {
      out.error = at(number, "a record after the end record");
      return false;
    }
    return hex ? takeHex(r, number, base, ended, out) : takeSRecord(r, number, ended, out);
  });
  if (out.error.empty() && !ended) out.error = "no end record: the file may be cut short";
  return out;
}

}  // namespace prog48
