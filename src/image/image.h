// Images on the command line: raw bytes and the records formats of the
// formats' rows (image_formats.h), read strictly and written through
// libsrecord. In memory an image is one cell per chip location, a byte or a
// hole; holes are neither programmed nor compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_formats.h"
#include "system/failure.h"

namespace prog48 {

inline constexpr int IMAGE_HOLE = -1;

struct ChipImage {
  std::vector<int> cells;  // one per chip location: 0..255, or IMAGE_HOLE

  // The locations the image fills, lowest and one past the highest; first == end when empty.
  std::uint32_t first() const;
  std::uint32_t end() const;
  std::uint32_t filled() const;
  // The locations the image fills, in ascending order.
  std::vector<std::uint32_t> filledAddresses() const;
};

// What loading gave: the image, or a status and a one-line message.
struct ImageLoad : Failure {
  ChipImage image;
  ImageFormat format = ImageFormat::Raw;  // what the file was read as
  std::string note;                       // to be said of the file, without its name; empty for none
};

// Where an image's bytes go. A raw file carries no addresses: its first byte
// goes to start. A HEX or S-record file carries chip addresses: offset shifts
// them, and a start given for it is refused (it would mean two things).
struct Placement {
  std::uint32_t start = 0;
  bool startGiven = false;
  std::uint32_t offset = 0;
  bool offsetGiven = false;
};

// How messages name a file: "-" is standard input (an image) or standard output.
enum class Stream { Input, Output };
std::string shownName(const std::string& file, Stream stream);

// The most bytes an input of the format is read to before it is refused: a
// raw image one past the chip (so an oversized one is told), a text format a
// few megabytes (far past any 8749's file, with comments and long lines).
std::size_t inputLimit(ImageFormat format, std::uint32_t chipSize);

// What an input's content says it is, where its name does not tell: records
// when its first non-blank line is a record's characters alone, raw bytes
// otherwise; refused (a reason) when it holds records as UTF-16; text when
// every byte is printable (raw code may be, in a short patch or a stuck dump).
struct Recognition {
  ImageFormat format = ImageFormat::Raw;
  std::string refusal;
  bool text = false;
};
Recognition recogniseContent(std::string_view bytes);

// What becomes of a file without a format's name whose content is text but
// not records: refused where it would be programmed, otherwise taken as raw
// bytes with a note.
enum class TextContent { Refused, TakenAsRaw };

// The image held in bytes (the content of the file called name). Without a
// format, a name ending in a records format's extension decides it; a raw
// one's (.bin, .rom, .raw) is raw unless its content is records; anything
// else goes by the content (recogniseContent). A malformed or incomplete
// file, one past the chip's last location, or one that fills no location is
// refused with the file's line or the address; a start given for a file with
// addresses, or an offset for a raw one, is a usage error.
ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, const Placement& placement,
                    std::uint32_t chipSize, TextContent text = TextContent::Refused);

// values, the locations from start up, as a file of the format (every location
// written, erased ones too); addressBytes chooses S1, S2 or S3 records.
ImageText formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                      int addressBytes = 2);

}  // namespace prog48
