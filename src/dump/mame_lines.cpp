// mameLines: the figures as MAME writes them, hexadecimal in lower case.
#include "dump/mame_lines.h"

#include <algorithm>

#include "dump/dump_notes.h"
#include "system/hex_text.h"

namespace prog48 {

bool unsoundRead(const std::vector<std::uint8_t>& bytes, std::uint32_t repeatUnit) {
  if (bytes.size() < NOTED_DUMP_MIN) return false;
  std::uint8_t any = 0, every = 0xFF;
  for (const std::uint8_t b : bytes) {
    any |= b;
    every &= b;
  }
  // A bit that is 1 in every byte, or 0 in every byte, never changed.
  const bool stuckBit = static_cast<std::uint8_t>(any ^ every) != 0xFF;
  return stuckBit || repeatUnit != 0;
}

MameLines mameLines(const std::string& name, std::size_t size, const Checksums& sums, bool badDump) {
  // Names are quoted as they are, a quote or backslash escaped as C and XML would need it.
  std::string c, xml;
  for (const char ch : name) {
    if (ch == '"' || ch == '\\') c += '\\';
    c += ch;
    if (ch == '"')
      xml += "&quot;";
    else if (ch == '&')
      xml += "&amp;";
    else if (ch == '<')
      xml += "&lt;";
    else
      xml += ch;
  }
  const std::string length = hexText(static_cast<std::uint32_t>(size), 4);
  const std::string crc = hexDigits(sums.crc32, 8);
  const std::string sha1 = hexBytes(sums.sha1.data(), sums.sha1.size());
  MameLines lines;
  lines.region = "ROM_REGION( " + hexText(static_cast<std::uint32_t>(size)) + ", \"mcu\", 0 )";
  lines.romLoad = "ROM_LOAD( \"" + c + "\", 0x0000, " + length + ", " + (badDump ? "BAD_DUMP " : "") + "CRC(" + crc +
                  ") SHA1(" + sha1 + ") )";
  lines.software = "<rom name=\"" + xml + "\" size=\"" + std::to_string(size) + "\" crc=\"" + crc + "\" sha1=\"" +
                   sha1 + "\"" + (badDump ? " status=\"baddump\"" : "") + "/>";
  return lines;
}

}  // namespace prog48
