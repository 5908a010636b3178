// Images on the command line: raw binary, Intel HEX and Motorola S-record, read
// and written through libsrecord. In memory an image is one cell per chip
// location, a byte or a hole; holes are neither programmed nor compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments.h"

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
struct ImageLoad {
  ChipImage image;
  int status = 0;
  std::string message;
};

// The format of an input from its content: Intel HEX when its first character
// past any white space is ':', S-record when it is 'S' and a digit, raw otherwise.
ImageFormat recogniseFormat(const std::string& bytes);
// The format of an output from its name's extension: .hex and .ihx Intel HEX;
// .s19, .s28, .srec and .mot S-record; anything else (and "-") raw.
ImageFormat formatForName(const std::string& name);

// The image held in bytes (the content of the file called name): a raw file's
// first byte goes to start, a HEX or S-record file's addresses are shifted by
// start. Anything past the chip's last location, or a malformed file, is refused
// with the file's line or the address.
ImageLoad loadImage(const std::string& name, const std::string& bytes, ImageFormat format, std::uint32_t start,
                    std::uint32_t chipSize);

// values, the locations from start up, as a file of the format (every location
// written, erased ones too). Empty with why set when it cannot be made.
std::string formatImage(const std::vector<std::uint8_t>& values, std::uint32_t start, ImageFormat format,
                        std::string& why);

}  // namespace prog48
