// Dialogue steps: prompt, entry, skipLine, each check where the caller asks;
// the failed file's line; the key wait.
#include "menu/dialogue.h"

#include <cstring>

#include "console/number_entry.h"
#include "menu/operations.h"

namespace prog48 {

namespace {

// Each look waits this long for a key, so the wait does not hold a core.
constexpr int KEY_WAIT_POLL_MS = 20;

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

std::string fileFailure(const ImageFile& image, std::string_view verb) {
  if (image.state() == ImageFile::State::Open || image.systemError() == 0) return {};
  return "cannot " + std::string(verb) + " " + image.name() + ": " + std::strerror(image.systemError());
}

void waitForKey(Console& console) {
  while (!console.keyWaiting(KEY_WAIT_POLL_MS)) {
  }
}

}  // namespace prog48
