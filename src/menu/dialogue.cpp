// Dialogue steps: prompt, entry, skipLine, each check where the caller asks.
#include "menu/dialogue.h"

#include "console/image_file.h"
#include "console/number_entry.h"
#include "menu/operations.h"

namespace prog48 {

namespace {

void check(Console& console, Checks checks, ErrorPlace place) {
  if (checks == Checks::Each) console.ioCheck(place);
}

}  // namespace

std::uint16_t askNumber(Console& console, std::string_view prompt, Checks checks, std::source_location site) {
  const ErrorPlace place = placeOf(site);
  console.writeLine(prompt);
  check(console, checks, place);
  const std::uint16_t value = low16(readNumber(console));
  console.skipLine();
  check(console, checks, secondCheckOf(place));
  return value;
}

std::string askFileName(Console& console, Checks checks, std::source_location site) {
  const ErrorPlace place = placeOf(site);
  console.writeLine("filename");
  check(console, checks, place);
  std::string name = console.readText(MAX_FILE_NAME_CHARS);
  console.skipLine();
  check(console, checks, secondCheckOf(place));
  return name;
}

}  // namespace prog48
