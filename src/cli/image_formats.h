// The image formats, one row a format: the word --format takes, its name in
// messages, the extensions an output is known by, and how its content is
// recognised, read and written. --format, its help and refusals, and the
// format an output's name chooses all come from the rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/image.h"
#include "cli/image_records.h"

namespace prog48 {

struct ImageFormatRow {
  ImageFormat id;
  std::string_view option;                   // --format's word: "ihex"
  std::string_view title;                    // in messages: "Intel HEX"
  std::vector<std::string_view> extensions;  // lower case, without the dot
  // Null for raw bytes, which carry no addresses; a records format's data
  // bytes, and the file made of values from start.
  RecordRead (*read)(std::string_view text);
  ImageText (*write)(const std::vector<std::uint8_t>& values, std::uint32_t start, int addressBytes);
};

// Raw first; the records formats after it, in the order recognition tries them.
const std::vector<ImageFormatRow>& imageFormats();
// The row of a format (Raw for Guess); the row --format names, null for none.
const ImageFormatRow& formatRow(ImageFormat id);
const ImageFormatRow* formatNamed(std::string_view option);
// "raw, ihex or srec": the words --format takes.
std::string formatOptions();

}  // namespace prog48
