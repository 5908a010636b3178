// The steps the operations' dialogues are made of. Prompt and entry: the prompt
// line, the entry, the rest of its line skipped. With Checks::Each the prompt
// and the entry are each followed by ioCheck, reported at the caller's place
// (the prompt's check at the call site, the entry's at secondCheckOf it), so
// every check keeps a place of its own; with Checks::None nothing is checked
// and a failure stays in IoStatus for whatever comes next. Then the line that
// names an image file the operation could not open or create, and the wait for
// a key that keeps a result on the screen.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/image_file.h"

namespace prog48 {

enum class Checks { Each, None };

// A number entry kept to its low 16 bits (chip addresses and byte counts).
std::uint16_t askNumber(Console& console, std::string_view prompt, Checks checks,
                        std::source_location site = std::source_location::current());
// "filename" and the name typed, at most MAX_FILE_NAME_CHARS characters.
std::string askFileName(Console& console, Checks checks, std::source_location site = std::source_location::current());

// "cannot VERB NAME: REASON" when the image's last request (its opening or
// creation) failed, so a mistyped name is not taken for a finished job; empty
// when it did not (a standard stream behind an empty name cannot fail).
std::string fileFailure(const ImageFile& image, std::string_view verb);

// Waits until a key is waiting. The key stays unread: it is the first key of
// the next line typed.
void waitForKey(Console& console);

}  // namespace prog48
