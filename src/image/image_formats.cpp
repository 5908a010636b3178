// The image formats' rows, and what is looked up in them.
#include "image/image_formats.h"

#include <cctype>

#include "system/word_list.h"

namespace prog48 {

const std::vector<ImageFormatRow>& imageFormats() {
  static const std::vector<ImageFormatRow> rows = {
      {ImageFormat::Raw, "raw", "raw bytes", {{"bin", 0}, {"rom", 0}, {"raw", 0}}, nullptr},
      {ImageFormat::IntelHex, "ihex", "Intel HEX", {{"hex", 2}, {"ihx", 2}, {"ihex", 2}}, &INTEL_HEX_SYNTAX},
      {ImageFormat::SRecord,
       "srec",
       "S-records",
       {{"s19", 2}, {"s28", 3}, {"s37", 4}, {"srec", 2}, {"mot", 2}},
       &S_RECORD_SYNTAX},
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
  std::vector<std::string_view> options;
  for (const ImageFormatRow& row : imageFormats()) options.push_back(row.option);
  return wordList(options, "or");
}

std::string formatExtensions() {
  std::string text;
  for (const ImageFormatRow& row : imageFormats()) {
    std::string names;
    for (const FormatExtension& e : row.extensions) {
      names.append(names.empty() ? "." : "/.");
      names.append(e.name);
    }
    if (!text.empty()) text.append(", ");
    text.append(names).append(" ").append(row.option);
  }
  return text;
}

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

namespace {

// The row and extension a name ends in; null row when none.
std::pair<const ImageFormatRow*, const FormatExtension*> extensionRow(const std::string& name) {
  const std::string extension = extensionOf(name);
  for (const ImageFormatRow& row : imageFormats()) {
    for (const FormatExtension& e : row.extensions) {
      if (e.name == extension) return {&row, &e};
    }
  }
  return {nullptr, nullptr};
}

}  // namespace

ImageFormat formatForName(const std::string& name) {
  const ImageFormatRow* row = rowForName(name);
  return row ? row->id : ImageFormat::Raw;
}

const ImageFormatRow* rowForName(const std::string& name) { return extensionRow(name).first; }

int srecordAddressBytes(const std::string& name) {
  const auto [row, extension] = extensionRow(name);
  return row && row->syntax ? extension->addressBytes : 2;
}

}  // namespace prog48
