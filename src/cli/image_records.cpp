// Records through libsrecord's input classes, reading a memory file by its
// path; its fatal errors end the reading through a quit of our own instead of
// the process. The lines are then looked at once more for what libsrecord only
// warns about or leaves alone.
#include "cli/image_records.h"

#include <srecord/input/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "system/hex_text.h"
#include "system/memory_file.h"

// Debian's libsrecord-dev 1.64 ships the Motorola class in the library but
// not its header; only its factory is used, declared here.
namespace srecord {
class input_file_motorola : public input_file {
 public:
  static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace prog48 {

namespace {

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool allHex(std::string_view text) {
  for (const char c : text) {
    if (hexDigitValue(c) < 0) return false;
  }
  return true;
}

// The character every record of the format begins with, as libsrecord looks for it.
char recordStart(ImageFormat format) { return format == ImageFormat::IntelHex ? ':' : 'S'; }

std::string_view formatTitle(ImageFormat format) {
  return format == ImageFormat::IntelHex ? "an Intel HEX record" : "an S-record";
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

// Whether the line is an end record: Intel HEX 01, S-record S7, S8 or S9.
bool terminates(std::string_view line, ImageFormat format) {
  if (format == ImageFormat::IntelHex) return line.starts_with(':') && line.size() >= 9 && line.substr(7, 2) == "01";
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '7' && line[1] <= '9';
}

// The index of the line that ends the records, if any: the first end record
// (libsrecord reads no Intel HEX after it), or else S-records' last record
// when it is a count record (S5, S6), whose count libsrecord has checked.
std::optional<std::size_t> endLine(const std::vector<std::string_view>& lines, ImageFormat format) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (terminates(lines[i], format)) return i;
  }
  if (format == ImageFormat::SRecord) {
    for (std::size_t i = lines.size(); i > 0; --i) {
      const std::string_view line = lines[i - 1];
      if (!line.starts_with('S')) continue;
      if (line.starts_with("S5") || line.starts_with("S6")) return i - 1;
      break;
    }
  }
  return std::nullopt;
}

std::string at(std::size_t line, const std::string& what) { return std::to_string(line) + ": " + what; }

// The rules libsrecord leaves to warnings or lets pass: before the end, no
// line that is neither a record nor blank; an end; after it, padding alone.
// Empty when the text keeps them.
std::string lineRules(std::string_view text, ImageFormat format) {
  const std::vector<std::string_view> lines = linesOf(text);
  const std::optional<std::size_t> end = endLine(lines, format);
  const char start = recordStart(format);
  for (std::size_t i = 0; i < (end ? *end : lines.size()); ++i) {
    if (lines[i].starts_with(start) || blank(lines[i])) continue;
    return at(i + 1, "not " + std::string(formatTitle(format)));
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

ImageFormat recordsOfFirstLine(std::string_view text) {
  if (text.starts_with(UTF8_MARK)) text.remove_prefix(UTF8_MARK.size());
  std::string_view line;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!blank(line)) break;
  }
  if (line.size() < 10) return ImageFormat::Guess;
  if (line[0] == ':' && allHex(line.substr(1))) return ImageFormat::IntelHex;
  if (line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && allHex(line.substr(2))) return ImageFormat::SRecord;
  return ImageFormat::Guess;
}

std::string encodingProblem(std::string_view text) {
  for (const std::string_view mark : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2)}) {
    if (!text.starts_with(mark) || text.size() < 4) continue;
    const bool little = mark[0] == '\xFF';
    const char first = text[little ? 2 : 3], other = text[little ? 3 : 2];
    if (other == '\0' && (first == ':' || first == 'S')) {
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

RecordRead readRecords(std::string_view text, ImageFormat format) {
  RecordRead out;
  if (const std::string problem = encodingProblem(text); !problem.empty()) {
    out.error = problem;
    return out;
  }
  const std::vector<std::string_view> lines = linesOf(text);
  if (std::none_of(lines.begin(), lines.end(),
                   [&](std::string_view line) { return line.starts_with(recordStart(format)); })) {
    out.error = std::string("holds no ") + (format == ImageFormat::IntelHex ? "Intel HEX record" : "S-record");
    out.noRecord = true;
    return out;
  }

  const auto memory = MemoryFile::create(text);
  int pathError = errno;
  const std::string path = memory ? memory->path(pathError) : std::string();
  if (path.empty()) {
    out.error = std::string("cannot reach it in memory for libsrecord: ") +
                (pathError == ENOENT ? "neither /dev/fd nor /proc is mounted" : std::strerror(pathError));
    return out;
  }
  ReadingQuit quit;
  {
    srecord::input::pointer input = format == ImageFormat::IntelHex ? srecord::input_file_intel::create(path)
                                                                    : srecord::input_file_motorola::create(path);
    input->set_quit(quit);
    try {
      srecord::record record;
      while (input->read(record)) {
        if (record.get_type() != srecord::record::type_data) continue;
        const std::size_t line = currentLine(*input, path);
        for (std::size_t i = 0; i < record.get_length(); ++i) {
          out.bytes.push_back({std::uint64_t{record.get_address()} + i, static_cast<std::uint8_t>(record.get_data(i)), line});
        }
      }
    } catch (const ReadingQuit::Refused& refused) {
      out.bytes.clear();
      // Intel HEX with no data record: the file is whole but fills nothing, told as such by the caller.
      if (!refused.message.ends_with(": file contains no data")) out.error = refusalText(refused.message, path);
    }
    quit.disarm();
  }
  if (out.error.empty()) out.error = lineRules(text, format);
  if (!out.error.empty()) out.bytes.clear();
  return out;
}

}  // namespace prog48
