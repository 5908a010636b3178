// Images: raw bytes, the choice of a format by name or content, and the
// placing of what the records formats' rows read and write.
#include "image/image.h"

#include <algorithm>
#include <cstdio>

#include "image/image_records.h"
#include "system/exit_status.h"
#include "system/hex_text.h"

namespace prog48 {

namespace {

// A 2,048-location chip's HEX file is about 6 KiB; this leaves room for comments and padding.
constexpr std::size_t TEXT_INPUT_LIMIT = 4u << 20;

ImageLoad refused(int status, std::string message) { return failedWith<ImageLoad>(status, std::move(message)); }

// A record's address as messages show chip addresses; S3 and Intel HEX's linear ones reach 32 bits.
std::string wideAddressText(std::uint64_t address) { return hexText(address, 3); }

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
  return format == ImageFormat::Guess || formatRow(format).syntax ? TEXT_INPUT_LIMIT : std::size_t{chipSize} + 1;
}

Recognition recogniseContent(std::string_view bytes) {
  Recognition seen;
  if (const ImageFormatRow* records = recordsOfFirstLine(bytes)) {
    seen.format = records->id;
    return seen;
  }
  if (encodingProblem(bytes).starts_with("holds")) {
    seen.refusal = encodingProblem(bytes);
    return seen;
  }
  // An editor's UTF-8 byte-order mark does not make text of it raw.
  const std::string_view body = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
  seen.text = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n';
  });
  return seen;
}

ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, const Placement& placement,
                    std::uint32_t chipSize, TextContent text) {
  const std::string shown = shownName(name, Stream::Input);
  const std::string last = addressText(chipSize - 1);
  std::string note;
  // Who chose the format: --format, the name's extension, or the content (where raw could have been meant).
  enum class Chosen { Option, Name, Content } chosen = Chosen::Option;
  if (format == ImageFormat::Guess) {
    const ImageFormatRow* named = rowForName(name);
    format = named ? named->id : ImageFormat::Raw;
    chosen = Chosen::Name;
    if (!formatRow(format).syntax) {
      const Recognition seen = recogniseContent(bytes);
      if (!seen.refusal.empty()) return refused(EXIT_BAD_IMAGE, shown + ": " + seen.refusal);
      format = seen.format;
      chosen = Chosen::Content;
      // A raw name says raw: a short patch or a stuck chip's dump may be all printable.
      if (seen.text && !named) {
        if (text == TextContent::Refused) {
          return refused(EXIT_BAD_IMAGE, shown + ": looks like text, not a raw image; --format raw programs its bytes");
        }
        note = "dump looks like text; taken as raw bytes";
      }
    }
  }
  ImageLoad load;
  load.image.cells.assign(chipSize, IMAGE_HOLE);
  load.format = format;
  load.note = note;

  const ImageFormatRow& row = formatRow(format);
  if (!row.syntax) {
    if (placement.offsetGiven) {
      return refused(EXIT_USAGE,
                     "--offset goes with HEX and S-record images; " + shown + " is raw bytes, placed by --start");
    }
    const std::uint32_t start = placement.start;
    if (bytes.size() > chipSize - start) {
      return refused(
          EXIT_BAD_IMAGE,
          shown + ": " +
              (bytes.size() > chipSize ? "more than " + std::to_string(chipSize) : std::to_string(bytes.size())) +
              " bytes from " + addressText(start) + " run past the chip's last location, " + last);
    }
    if (bytes.empty()) return refused(EXIT_BAD_IMAGE, shown + " is empty: it fills no location");
    for (std::size_t i = 0; i < bytes.size(); ++i) load.image.cells[start + i] = static_cast<std::uint8_t>(bytes[i]);
    return load;
  }

  if (placement.startGiven) {
    return refused(EXIT_USAGE, "--start does not go with " + shown + ": its addresses are chip addresses (" +
                                   std::string(row.title) + "); --offset N shifts them");
  }
  const RecordRead read = readRecords(bytes, *row.syntax);
  if (read.noRecord && chosen == Chosen::Name) {
    const Recognition seen = recogniseContent(bytes);
    if (seen.format != ImageFormat::Raw && seen.format != format) {
      const ImageFormatRow& held = formatRow(seen.format);
      return refused(EXIT_BAD_IMAGE, shown + ": named ." + extensionOf(name) + " but holds " +
                                         std::string(held.syntax->record) + "s; --format " + std::string(held.option) +
                                         " reads them");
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

ImageText formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                      int addressBytes) {
  const ImageFormatRow& row = formatRow(format);
  if (row.syntax) return writeRecords(values, start, *row.syntax, addressBytes);
  ImageText made;
  made.bytes.assign(values.begin(), values.end());
  return made;
}

}  // namespace prog48
