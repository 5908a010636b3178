// Image formats: raw bytes, the choice of a format by name or content, and the
// placing of what image_records reads; HEX and S-record output by libsrecord,
// which writes only memory files here so that no failure of a disk can end the
// process inside the library.
#include "cli/image.h"

#include <srecord/output/file/intel.h>
#include <srecord/record.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "system/exit_status.h"
#include "cli/image_formats.h"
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

// A 2,048-location chip's HEX file is about 6 KiB; this leaves room for comments and padding.
constexpr std::size_t TEXT_INPUT_LIMIT = 4u << 20;

// libsrecord opens files by name; a memory file has one only through /dev/fd or /proc.
const std::string NO_MEMORY_PATH = "cannot reach it by a path for libsrecord (neither /dev/fd nor /proc is mounted)";

ImageLoad refused(int status, std::string message) { return failedWith<ImageLoad>(status, std::move(message)); }

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A record's address as messages show chip addresses; S3 and Intel HEX's linear ones reach 32 bits.
std::string wideAddressText(std::uint64_t address) {
  if (address <= 0xFFFFFFFFu) return addressText(static_cast<std::uint32_t>(address));
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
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

std::string shownName(const std::string& file, Stream stream) {
  if (file != "-") return file;
  return stream == Stream::Input ? "standard input" : "standard output";
}

std::size_t inputLimit(ImageFormat format, std::uint32_t chipSize) {
  return format == ImageFormat::Raw ? std::size_t{chipSize} + 1 : TEXT_INPUT_LIMIT;
}

Recognition recogniseContent(std::string_view bytes) {
  Recognition seen;
  if (const ImageFormat records = recordsOfFirstLine(bytes); records != ImageFormat::Guess) {
    seen.format = records;
    return seen;
  }
  if (encodingProblem(bytes).starts_with("holds")) {
    seen.refusal = encodingProblem(bytes);
    return seen;
  }
  // Raw 8048 code is never all printable: some opcode or operand falls outside.
  const bool text = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n';
  });
  if (text) seen.refusal = "looks like text, not a raw image; --format raw programs its bytes";
  return seen;
}

ImageFormat formatForName(const std::string& name) {
  const std::string extension = extensionOf(name);
  for (const ImageFormatRow& row : imageFormats()) {
    for (const std::string_view e : row.extensions) {
      if (e == extension) return row.id;
    }
  }
  return ImageFormat::Raw;
}

int srecordAddressBytes(const std::string& name) {
  const std::string extension = extensionOf(name);
  return extension == "s28" ? 3 : extension == "s37" ? 4 : 2;
}

ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, const Placement& placement,
                    std::uint32_t chipSize) {
  const std::string shown = shownName(name, Stream::Input);
  const std::string last = addressText(chipSize - 1);
  // Who chose the format: --format, the name's extension, or the content (where raw could have been meant).
  enum class Chosen { Option, Name, Content } chosen = Chosen::Option;
  if (format == ImageFormat::Guess) {
    format = formatForName(name);
    chosen = Chosen::Name;
    if (!formatRow(format).read) {
      const Recognition seen = recogniseContent(bytes);
      if (!seen.refusal.empty()) return refused(EXIT_BAD_IMAGE, shown + ": " + seen.refusal);
      format = seen.format;
      chosen = Chosen::Content;
    }
  }
  ImageLoad load;
  load.image.cells.assign(chipSize, IMAGE_HOLE);
  load.format = format;

  const ImageFormatRow& row = formatRow(format);
  if (!row.read) {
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
                                   std::string(row.title) + "); --offset N shifts them");
  }
  const RecordRead read = row.read(bytes);
  if (read.noRecord && chosen == Chosen::Name) {
    const Recognition seen = recogniseContent(bytes);
    if (seen.format != ImageFormat::Raw && seen.format != format) {
      const std::string title(formatRow(seen.format).title);
      return refused(EXIT_BAD_IMAGE, shown + ": named ." + extensionOf(name) + " but holds " + title +
                                         (title.ends_with("records") ? "" : " records") + "; --format " +
                                         std::string(formatRow(seen.format).option) + " reads them");
    }
    return refused(EXIT_BAD_IMAGE, shown + ": " + read.error + "; --format raw takes its bytes");
  }
  if (!read.error.empty()) {
    const std::string asRaw = chosen == Chosen::Content ? " (read as " + std::string(row.title) +
                                                              "; --format raw takes the file as raw bytes)"
                                                        : "";
    return refused(EXIT_BAD_IMAGE, shown + ": " + read.error + asRaw);
  }
  for (const RecordByte& b : read.bytes) {
    const std::uint64_t address = b.address + placement.offset;
    const std::string given = std::to_string(b.line) + ": address " + wideAddressText(b.address);
    if (address >= chipSize) {
      // Said as the file gives it and the shift apart: the sum may be past 32 bits.
      return refused(EXIT_BAD_IMAGE, shown + ": " + given +
                                         (placement.offset ? " plus --offset " + addressText(placement.offset) : "") +
                                         " is past the chip's last location, " + last);
    }
    int& cell = load.image.cells[address];
    if (cell != IMAGE_HOLE && cell != b.value) {
      return refused(EXIT_BAD_IMAGE, shown + ": " + given + " given " + byteText(cell) + " by an earlier record and " +
                                         byteText(b.value) + " here");
    }
    cell = b.value;
  }
  if (load.image.filled() == 0) return refused(EXIT_BAD_IMAGE, shown + " holds no data: it fills no location");
  return load;
}

namespace {

// HEX and S-records through libsrecord, into a memory file.
ImageText writeRecords(bool hex, const std::vector<std::uint8_t>& values, std::uint32_t start, int addressBytes) {
  const auto memory = MemoryFile::create();
  if (!memory) return failedWith<ImageText>(EXIT_CANNOT_WRITE, std::string("cannot make it in memory: ") + std::strerror(errno));
  int pathError = 0;
  const std::string path = memory->path(pathError);
  if (path.empty()) {
    return failedWith<ImageText>(EXIT_CANNOT_WRITE, pathError == ENOENT ? NO_MEMORY_PATH
                                                                        : std::string("cannot make it in memory: ") +
                                                                              std::strerror(pathError));
  }
  {
    srecord::output::pointer output =
        hex ? srecord::output_file_intel::create(path) : srecord::output_file_motorola::create(path);
    // HEX: below 64 KiB no extended address records (I8HEX). S-record: S1, S2 or S3.
    output->address_length_set(hex ? 2 : addressBytes);
    static const char HEADER[] = "prog48";
    const srecord::record header(srecord::record::type_header, 0,
                                 reinterpret_cast<const srecord::record::data_t*>(HEADER), sizeof HEADER - 1);
    output->write_header(&header);
    if (!values.empty()) output->write_data(start, values.data(), values.size());
    // S-record files end with a termination record (S9) that readers expect.
    if (!hex) output->write_execution_start_address(nullptr);
  }  // the library finishes the file (end record, count) when the output goes
  ImageText made;
  made.bytes = memory->contents();
  return made;
}

ImageText writeRaw(const std::vector<std::uint8_t>& values, std::uint32_t, int) {
  ImageText made;
  made.bytes.assign(values.begin(), values.end());
  return made;
}
ImageText writeHex(const std::vector<std::uint8_t>& values, std::uint32_t start, int) {
  return writeRecords(true, values, start, 2);
}
ImageText writeSRecords(const std::vector<std::uint8_t>& values, std::uint32_t start, int addressBytes) {
  return writeRecords(false, values, start, addressBytes);
}
RecordRead readHex(std::string_view text) { return readRecords(text, ImageFormat::IntelHex); }
RecordRead readSRecords(std::string_view text) { return readRecords(text, ImageFormat::SRecord); }

}  // namespace

const std::vector<ImageFormatRow>& imageFormats() {
  static const std::vector<ImageFormatRow> rows = {
      {ImageFormat::Raw, "raw", "raw bytes", {}, nullptr, writeRaw},
      {ImageFormat::IntelHex, "ihex", "Intel HEX", {"hex", "ihx", "ihex"}, readHex, writeHex},
      {ImageFormat::SRecord, "srec", "S-records", {"s19", "s28", "s37", "srec", "mot"}, readSRecords,
       writeSRecords},
  };
  return rows;
}

const ImageFormatRow& formatRow(ImageFormat id) {
  for (const ImageFormatRow& row : imageFormats()) {
    if (row.id == id) return row;
  }
  return imageFormats().front();
}

const ImageFormatRow* formatNamed(std::string_view option) {
  for (const ImageFormatRow& row : imageFormats()) {
    if (row.option == option) return &row;
  }
  return nullptr;
}

std::string formatOptions() {
  const auto& rows = imageFormats();
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += i + 1 == rows.size() ? " or " : ", ";
    text += rows[i].option;
  }
  return text;
}

ImageText formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                      int addressBytes) {
  return formatRow(format).write(values, start, addressBytes);
}

}  // namespace prog48
