// Image formats: raw bytes and the reading of records by hand; HEX and
// S-record output by libsrecord, which writes only memory files here so that
// no failure of a disk can end the process inside the library.
#include "cli/image.h"

#include <srecord/output/file/intel.h>
#include <srecord/record.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "system/exit_status.h"
#include "cli/image_records.h"
#include "system/memory_file.h"

// Debian's libsrecord-dev 1.64 ships the Motorola class in the library but
// not its header; only its factory is used, declared here.
namespace srecord {
class output_file_motorola : public output_file {
 public:
  static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace prog48 {

namespace {

// libsrecord opens files by name; a memory file has one only through /dev/fd or /proc.
// A 2,048-location chip's HEX file is about 6 KiB; this leaves room for comments and padding.
constexpr std::size_t TEXT_INPUT_LIMIT = 4u << 20;

const std::string NO_MEMORY_PATH = "cannot reach it by a path for libsrecord (neither /dev/fd nor /proc is mounted)";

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

std::size_t inputLimit(ImageFormat format, std::uint32_t chipSize) {
  return format == ImageFormat::Raw ? std::size_t{chipSize} + 1 : TEXT_INPUT_LIMIT;
}

ImageFormat recogniseFormat(const std::string& bytes) { return recogniseRecords(bytes); }

namespace {

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const char* formatName(ImageFormat format) { return format == ImageFormat::IntelHex ? "Intel HEX" : "S-records"; }

}  // namespace

ImageFormat formatForName(const std::string& name) {
  const std::string extension = extensionOf(name);
  if (extension == "hex" || extension == "ihx" || extension == "ihex") return ImageFormat::IntelHex;
  if (extension == "s19" || extension == "s28" || extension == "s37" || extension == "srec" || extension == "mot") {
    return ImageFormat::SRecord;
  }
  return ImageFormat::Raw;
}

int srecordAddressBytes(const std::string& name) {
  const std::string extension = extensionOf(name);
  return extension == "s28" ? 3 : extension == "s37" ? 4 : 2;
}

ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, const Placement& placement,
                    std::uint32_t chipSize) {
  const std::string shown = name == "-" ? "standard input" : name;
  const std::string last = addressText(chipSize - 1);
  const bool guessed = format == ImageFormat::Guess;
  ImageLoad load;
  load.image.cells.assign(chipSize, IMAGE_HOLE);
  if (guessed) {
    format = recogniseFormat(bytes);
    // No whole record anywhere, but named as records: damaged records, never raw text to program.
    if (format == ImageFormat::Raw && formatForName(name) != ImageFormat::Raw &&
        beginsAsRecords(bytes, formatForName(name))) {
      format = formatForName(name);
    }
  }
  load.format = format;

  if (format == ImageFormat::Raw) {
    if (placement.offsetGiven) {
      return refused(EXIT_USAGE, "--offset goes with HEX and S-record images; " + shown +
                                     " is raw bytes, placed by --start");
    }
    const std::uint32_t start = placement.start;
    if (bytes.size() > chipSize - start) {
      return refused(EXIT_BAD_IMAGE, shown + ": " + (bytes.size() > chipSize ? "more than " + std::to_string(chipSize) :
                                                                                std::to_string(bytes.size())) +
                                         " bytes from " + addressText(start) + " run past the chip's last location, " +
                                         last);
    }
    if (bytes.empty()) return refused(EXIT_BAD_IMAGE, shown + " is empty: it fills no location");
    for (std::size_t i = 0; i < bytes.size(); ++i) load.image.cells[start + i] = static_cast<std::uint8_t>(bytes[i]);
    return load;
  }

  if (placement.startGiven) {
    return refused(EXIT_USAGE, "--start does not go with " + shown + ": its addresses are chip addresses (" +
                                   formatName(format) + "); --offset N shifts them");
  }
  // Damage in a file taken for records by its content: it may have been meant as raw bytes.
  const std::string asRaw =
      guessed ? std::string(" (read as ") + formatName(format) + "; --format raw takes the file as raw bytes)" : "";
  const RecordRead read = readRecords(bytes, format);
  if (!read.error.empty()) return refused(EXIT_BAD_IMAGE, shown + ": " + read.error + asRaw);
  for (const RecordByte& b : read.bytes) {
    const std::uint64_t address = b.address + placement.offset;
    if (address >= chipSize) {
      return refused(EXIT_BAD_IMAGE,
                     shown + ": " + std::to_string(b.line) + ": address " + addressText(static_cast<std::uint32_t>(b.address)) +
                         (placement.offset ? " (chip location " + addressText(static_cast<std::uint32_t>(address)) + ")" : "") +
                         " is past the chip's last location, " + last);
    }
    int& cell = load.image.cells[address];
    if (cell != IMAGE_HOLE && cell != b.value) {
      return refused(EXIT_BAD_IMAGE, shown + ": " + std::to_string(b.line) + ": address " +
                                         addressText(static_cast<std::uint32_t>(b.address)) + " given " + byteText(cell) +
                                         " by an earlier record and " + byteText(b.value) + " here");
    }
    cell = b.value;
  }
  if (load.image.filled() == 0) return refused(EXIT_BAD_IMAGE, shown + " holds no data: it fills no location");
  return load;
}

std::string formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                        std::string& why, int addressBytes) {
  if (format != ImageFormat::IntelHex && format != ImageFormat::SRecord) {
    return std::string(values.begin(), values.end());
  }
  const auto memory = MemoryFile::create();
  if (!memory) {
    why = std::string("cannot make it in memory: ") + std::strerror(errno);
    return "";
  }
  int pathError = 0;
  const std::string path = memory->path(pathError);
  if (path.empty()) {
    why = pathError == ENOENT ? NO_MEMORY_PATH : std::string("cannot make it in memory: ") + std::strerror(pathError);
    return "";
  }
  {
    srecord::output::pointer output = format == ImageFormat::IntelHex ? srecord::output_file_intel::create(path)
                                                                      : srecord::output_file_motorola::create(path);
    // HEX: below 64 KiB no extended address records (I8HEX). S-record: S1, S2 or S3.
    output->address_length_set(format == ImageFormat::IntelHex ? 2 : addressBytes);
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
