// Records through libsrecord's classes, reading and writing memory files by
// their paths, so that no failure of a disk can end the process inside the
// library; its fatal errors end the reading through a quit of our own instead
// of the process. The lines are then looked at once more for what libsrecord
// only warns about or leaves alone.
#include "image/image_records.h"

#include <srecord/input/file/intel.h>
#include <srecord/output/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "image/image_formats.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/memory_file.h"

// Debian's libsrecord-dev 1.64 ships the Motorola classes in the library but
// not their headers; only their factories are used, declared here.
namespace srecord {
class input_file_motorola : public input_file {
 public:
  static pointer create(const std::string& file_name);
};
class output_file_motorola : public output_file {
 public:
  static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace prog48 {

namespace {

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

// libsrecord opens files by name; a memory file has one only through /dev/fd or /proc.
const std::string NO_MEMORY_PATH = "cannot reach it by a path for libsrecord (neither /dev/fd nor /proc is mounted)";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool allHex(std::string_view text) {
  for (const char c : text) {
    if (hexDigitValue(c) < 0) return false;
  }
  return true;
}

// libsrecord's quit: a fatal error ends the reading with its message, never the process.
class ReadingQuit : public srecord::quit {
 public:
  struct Refused {
    std::string message;
  };
  // Destructors call exit too (a failed fclose), where nothing may be thrown.
  void disarm() { armed_ = false; }

 protected:
  void message_v(const char* format, va_list ap) override {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    last_ = text;
  }
  void exit(int) override {
    if (armed_) throw Refused{last_};
  }

 private:
  std::string last_;
  bool armed_ = true;
};

// A path libsrecord can open the memory file by, or EXIT_IO_ERROR and why there is none.
struct MemoryPath : Failure {
  std::string path;
};
MemoryPath pathFor(const MemoryFile* memory) {
  int error = errno;
  MemoryPath found;
  found.path = memory ? memory->path(error) : std::string();
  if (found.path.empty()) {
    return failedWith<MemoryPath>(
        EXIT_IO_ERROR,
        error == ENOENT ? NO_MEMORY_PATH : std::string("cannot make it in memory: ") + std::strerror(error));
  }
  return found;
}

// The line libsrecord is at: "PATH: N" with N its 1-based count of '\n'.
std::size_t currentLine(const srecord::input& input, const std::string& path) {
  const std::string where = input.filename_and_line();
  if (where.size() <= path.size() + 2) return 0;
  return static_cast<std::size_t>(std::strtoul(where.c_str() + path.size() + 2, nullptr, 10));
}

// libsrecord's message without the path it was given, its count mismatch in our words.
std::string refusalText(const std::string& message, const std::string& path) {
  std::string text = message.starts_with(path + ": ") ? message.substr(path.size() + 2) : message;
  long line = 0, said = 0, held = 0;
  if (std::sscanf(text.c_str(), "%ld: data record count mismatch (file %ld, read %ld)", &line, &said, &held) == 3) {
    text = std::to_string(line) + ": the count record says " + std::to_string(said) + " data records, the file holds " +
           std::to_string(held) + ": a line may be lost";
  }
  return text;
}

// The file's lines as libsrecord counts them: split at '\n', CR LF taken as one end.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

bool blank(std::string_view line) {
  for (const char c : line) {
    if (!isSpace(c)) return false;
  }
  return true;
}

// DOS-era tools pad a file after its end record with Ctrl-Z and NULs.
bool padding(std::string_view line) {
  for (const char c : line) {
    if (!isSpace(c) && c != '\x1A' && c != '\0') return false;
  }
  return true;
}

// The index of the line that ends the records, if any: the first end record
// (libsrecord reads no Intel HEX after it), or else the last record when it
// may end the file (an S-record count record, whose count libsrecord has checked).
std::optional<std::size_t> endLine(const std::vector<std::string_view>& lines, const RecordSyntax& syntax) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (syntax.ends(lines[i])) return i;
  }
  for (std::size_t i = lines.size(); syntax.mayEnd && i > 0; --i) {
    if (!lines[i - 1].starts_with(syntax.start)) continue;
    if (syntax.mayEnd(lines[i - 1])) return i - 1;
    break;
  }
  return std::nullopt;
}

std::string at(std::size_t line, const std::string& what) { return std::to_string(line) + ": " + what; }

// The rules libsrecord leaves to warnings or lets pass: before the end, no
// line that is neither a record nor blank; an end; after it, padding alone.
// Empty when the text keeps them.
std::string lineRules(std::string_view text, const RecordSyntax& syntax) {
  const std::vector<std::string_view> lines = linesOf(text);
  const std::optional<std::size_t> end = endLine(lines, syntax);
  const char start = syntax.start;
  for (std::size_t i = 0; i < (end ? *end : lines.size()); ++i) {
    if (lines[i].starts_with(start) || blank(lines[i])) continue;
    return at(i + 1, "not an " + std::string(syntax.record));
  }
  if (!end) return "no end record: the file may be cut short";
  for (std::size_t i = *end + 1; i < lines.size(); ++i) {
    if (padding(lines[i])) continue;
    return at(i + 1, lines[i].starts_with(start) ? "a record after the end record"
                                                 : "after the end record only Ctrl-Z, NUL and white space may follow");
  }
  return "";
}

}  // namespace

const ImageFormatRow* recordsOfFirstLine(std::string_view text) {
  if (text.starts_with(UTF8_MARK)) text.remove_prefix(UTF8_MARK.size());
  std::string_view line;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!blank(line)) break;
  }
  if (line.size() < 10) return nullptr;
  for (const ImageFormatRow& row : imageFormats()) {
    if (!row.syntax || line[0] != row.syntax->start) continue;
    const bool tag = row.syntax->tagged;
    if ((!tag || (line[1] >= '0' && line[1] <= '9')) && allHex(line.substr(tag ? 2 : 1))) return &row;
  }
  return nullptr;
}

std::string encodingProblem(std::string_view text) {
  for (const std::string_view mark : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2)}) {
    if (!text.starts_with(mark)) continue;
    const bool little = mark[0] == '\xFF';
    // The text's ASCII code units, up to the first that is not one: raw code
    // may begin FF FE 3A 00 too, so only a whole first record line tells.
    std::string ascii;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      const char low = text[little ? i : i + 1], high = text[little ? i + 1 : i];
      if (high != '\0' || (low & 0x80) != 0) break;
      ascii.push_back(low);
    }
    if (recordsOfFirstLine(ascii) != nullptr) {
      return std::string("holds its records as UTF-16 text (") + (little ? "little" : "big") +
             "-endian), which no record reader takes; save it as ASCII";
    }
  }
  if (text.starts_with(UTF8_MARK)) {
    return "1: begins with a UTF-8 byte-order mark, which record readers take for part of the first line; save the "
           "file without it";
  }
  return "";
}

RecordRead readRecords(std::string_view text, const RecordSyntax& syntax) {
  RecordRead out;
  if (const std::string problem = encodingProblem(text); !problem.empty()) {
    out.error = problem;
    return out;
  }
  const std::vector<std::string_view> lines = linesOf(text);
  if (std::none_of(lines.begin(), lines.end(), [&](std::string_view line) { return line.starts_with(syntax.start); })) {
    out.error = "holds no " + std::string(syntax.record);
    out.noRecord = true;
    return out;
  }

  const auto memory = MemoryFile::create(text);
  const MemoryPath opened = pathFor(memory.get());
  if (opened.failed()) {
    out.error = opened.message;
    return out;
  }
  const std::string& path = opened.path;
  ReadingQuit quit;
  {
    const srecord::input::pointer input = syntax.input(path);
    input->set_quit(quit);
    try {
      srecord::record record;
      while (input->read(record)) {
        if (record.get_type() != srecord::record::type_data) continue;
        const std::size_t line = currentLine(*input, path);
        for (std::size_t i = 0; i < record.get_length(); ++i) {
          out.bytes.push_back(
              {std::uint64_t{record.get_address()} + i, static_cast<std::uint8_t>(record.get_data(i)), line});
        }
      }
    } catch (const ReadingQuit::Refused& refused) {
      out.bytes.clear();
      // Intel HEX with no data record: the file is whole but fills nothing, told as such by the caller.
      if (!refused.message.ends_with(": file contains no data")) out.error = refusalText(refused.message, path);
    }
    quit.disarm();
  }
  if (out.error.empty()) out.error = lineRules(text, syntax);
  if (!out.error.empty()) out.bytes.clear();
  return out;
}

ImageText writeRecords(const std::vector<std::uint8_t>& values, std::uint32_t start, const RecordSyntax& syntax,
                       int addressBytes) {
  const auto memory = MemoryFile::create();
  const MemoryPath opened = pathFor(memory.get());
  if (opened.failed()) return failedWith<ImageText>(EXIT_CANNOT_WRITE, opened.message);
  const std::string& path = opened.path;
  {
    const srecord::output::pointer output = syntax.output(path);
    output->address_length_set(syntax.fixedAddressBytes ? syntax.fixedAddressBytes : addressBytes);
    static const char HEADER[] = "prog48";
    const srecord::record header(srecord::record::type_header, 0,
                                 reinterpret_cast<const srecord::record::data_t*>(HEADER), sizeof HEADER - 1);
    output->write_header(&header);
    if (!values.empty()) output->write_data(start, values.data(), values.size());
    if (syntax.writesStartAddress) output->write_execution_start_address(nullptr);
  }  // the library finishes the file (end record, count) when the output goes
  ImageText made;
  made.bytes = memory->contents();
  return made;
}

namespace {

bool hexEnds(std::string_view line) { return line.starts_with(':') && line.size() >= 9 && line.substr(7, 2) == "01"; }
bool sRecordEnds(std::string_view line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '7' && line[1] <= '9';
}
bool sRecordCounts(std::string_view line) { return line.starts_with("S5") || line.starts_with("S6"); }

}  // namespace

const RecordSyntax INTEL_HEX_SYNTAX = {
    "Intel HEX record",
    ':',
    false,
    [](const std::string& path) -> srecord::input::pointer { return srecord::input_file_intel::create(path); },
    [](const std::string& path) -> srecord::output::pointer { return srecord::output_file_intel::create(path); },
    hexEnds,
    nullptr,
    false,
    2,
};

const RecordSyntax S_RECORD_SYNTAX = {
    "S-record",
    'S',
    true,
    [](const std::string& path) -> srecord::input::pointer { return srecord::input_file_motorola::create(path); },
    [](const std::string& path) -> srecord::output::pointer { return srecord::output_file_motorola::create(path); },
    sRecordEnds,
    sRecordCounts,
    true,
    0,
};

}  // namespace prog48
