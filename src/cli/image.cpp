// Image formats: raw bytes by hand, HEX and S-record by libsrecord, which reads
// and writes only memory files here so that no failure of a disk can end the
// process inside the library.
#include "cli/image.h"

#include <srecord/input/file/intel.h>
#include <srecord/output/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/exit_status.h"
#include "platform/memory_file.h"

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

// libsrecord ends the process on a malformed file unless its quit is replaced:
// this one keeps the message and throws instead of exiting.
class KeepingQuit : public srecord::quit {
 public:
  struct Raised : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  void exit(int) override { throw Raised(text_); }
  void message_v(const char* format, va_list args) override {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    text_ = text;
  }

 private:
  std::string text_;
};

// libsrecord opens files by name; a memory file has one only through /dev/fd or /proc.
const std::string NO_MEMORY_PATH = "cannot reach it by a path for libsrecord (neither /dev/fd nor /proc is mounted)";

// The library names the memory file; the operator named the file.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

ImageLoad refused(int status, std::string message) {
  ImageLoad load;
  load.status = status;
  load.message = std::move(message);
  return load;
}

}  // namespace

std::uint32_t ChipImage::first() const {
  for (std::uint32_t a = 0; a < cells.size(); ++a) {
    if (cells[a] != IMAGE_HOLE) return a;
  }
  return 0;
}

std::uint32_t ChipImage::end() const {
  for (std::uint32_t a = static_cast<std::uint32_t>(cells.size()); a > 0; --a) {
    if (cells[a - 1] != IMAGE_HOLE) return a;
  }
  return 0;
}

std::uint32_t ChipImage::filled() const { return static_cast<std::uint32_t>(filledAddresses().size()); }

std::vector<std::uint32_t> ChipImage::filledAddresses() const {
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t a = 0; a < cells.size(); ++a) {
    if (cells[a] != IMAGE_HOLE) addresses.push_back(a);
  }
  return addresses;
}

ImageFormat recogniseFormat(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  if (i < bytes.size() && bytes[i] == ':') return ImageFormat::IntelHex;
  if (i + 1 < bytes.size() && bytes[i] == 'S' && std::isdigit(static_cast<unsigned char>(bytes[i + 1]))) {
    return ImageFormat::SRecord;
  }
  return ImageFormat::Raw;
}

ImageFormat formatForName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return ImageFormat::Raw;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "hex" || extension == "ihx") return ImageFormat::IntelHex;
  if (extension == "s19" || extension == "s28" || extension == "srec" || extension == "mot") return ImageFormat::SRecord;
  return ImageFormat::Raw;
}

ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, std::uint32_t start,
                    std::uint32_t chipSize) {
  const std::string shown = name == "-" ? "standard input" : name;
  const std::string last = addressText(chipSize - 1);
  ImageLoad load;
  load.image.cells.assign(chipSize, IMAGE_HOLE);
  if (format == ImageFormat::Guess) format = recogniseFormat(bytes);

  if (format == ImageFormat::Raw) {
    if (bytes.size() > chipSize - start) {
      return refused(EXIT_BAD_IMAGE, shown + ": " + std::to_string(bytes.size()) + " bytes from " + addressText(start) +
                                         " run past the chip's last location, " + last);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) load.image.cells[start + i] = static_cast<std::uint8_t>(bytes[i]);
    return load;
  }

  const auto memory = MemoryFile::create(bytes);
  if (!memory) return refused(EXIT_NO_IMAGE, shown + ": cannot hold it in memory: " + std::strerror(errno));
  if (memory->path().empty()) return refused(EXIT_NO_IMAGE, shown + ": " + NO_MEMORY_PATH);
  KeepingQuit quit;
  try {
    srecord::input::pointer input = format == ImageFormat::IntelHex ? srecord::input_file_intel::create(memory->path())
                                                                    : srecord::input_file_motorola::create(memory->path());
    input->set_quit(quit);
    srecord::record record;
    while (input->read(record)) {
      if (record.get_type() != srecord::record::type_data) continue;
      for (std::size_t i = 0; i < record.get_length(); ++i) {
        const std::uint64_t address = std::uint64_t{record.get_address()} + i + start;
        if (address >= chipSize) {
          return refused(EXIT_BAD_IMAGE,
                         renamed(input->filename_and_line(), memory->path(), shown) + ": address " +
                             addressText(static_cast<std::uint32_t>(record.get_address() + i)) +
                             (start ? " (chip location " + addressText(static_cast<std::uint32_t>(address)) + ")" : "") +
                             " is past the chip's last location, " + last);
        }
        load.image.cells[address] = record.get_data(i);
      }
    }
  } catch (const KeepingQuit::Raised& e) {
    return refused(EXIT_BAD_IMAGE, renamed(e.what(), memory->path(), shown));
  }
  return load;
}

std::string formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                        std::string& why) {
  if (format != ImageFormat::IntelHex && format != ImageFormat::SRecord) {
    return std::string(values.begin(), values.end());
  }
  const auto memory = MemoryFile::create();
  if (!memory || memory->path().empty()) {
    why = memory ? NO_MEMORY_PATH : std::string("cannot make it in memory: ") + std::strerror(errno);
    return "";
  }
  {
    srecord::output::pointer output = format == ImageFormat::IntelHex
                                          ? srecord::output_file_intel::create(memory->path())
                                          : srecord::output_file_motorola::create(memory->path());
    static const char HEADER[] = "prog48";
    const srecord::record header(srecord::record::type_header, 0,
                                 reinterpret_cast<const srecord::record::data_t*>(HEADER), sizeof HEADER - 1);
    output->write_header(&header);
    if (!values.empty()) output->write_data(start, values.data(), values.size());
    // S-record files end with a termination record (S9) that readers expect.
    if (format == ImageFormat::SRecord) output->write_execution_start_address(nullptr);
  }  // the library finishes the file (end record, count) when the output goes
  return memory->contents();
}

}  // namespace prog48
