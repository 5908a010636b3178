// The dump notes: which address lines make no difference to what is read,
// which data bits never change, whether every location holds one value.
#include "dump/dump_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "adapter/chips.h"
#include "system/hex_text.h"
#include "system/word_list.h"

namespace prog48 {
namespace {

// "an 8748 read as 8749": the parts a dump of whole locations repeating every
// unit most often is, from the chip rows. Read as the default chip (--chip
// left out), a part of its line and kind; read as the largest (read whole
// when unsure), any part of its line. Empty when no row has those sizes.
std::string partsReadAs(std::uint32_t unit, std::uint32_t whole) {
  std::vector<std::string> said;
  for (const Chip* as : {&DEFAULT_CHIP, &largestChip()}) {
    if (as->locations != whole) continue;
    std::vector<std::string_view> names;
    for (const Chip& c : CHIPS) {
      if (c.locations == unit && c.line == as->line && (as != &DEFAULT_CHIP || c.kind == as->kind)) {
        names.push_back(c.name);
      }
    }
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    said.push_back(std::string(articleOf(names.front())) + " " + wordList(names, "or") + " read as " +
                   std::string(as->name));
    if (&largestChip() == &DEFAULT_CHIP) break;
  }
  return wordList(said, "or");
}

std::string lineName(int bit) {
  std::string name = "A";
  return name += std::to_string(bit);
}

// "address line A10", "address lines A10 and A11", "address lines A8 to A11".
std::string addressLines(int lowest, int highest) {
  if (lowest == highest) return "address line " + lineName(lowest);
  return "address lines " + lineName(lowest) + (highest == lowest + 1 ? " and " : " to ") + lineName(highest);
}

std::string repeatNote(std::uint32_t unit, std::uint32_t whole, int lowest, int highest) {
  std::string parts = partsReadAs(unit, whole);
  if (!parts.empty()) parts += ", or ";
  if (parts.empty() && unit < whole / 2)
    parts = "a part of " + groupedCount(unit) + " locations read as a larger one, or ";
  const std::string lines = addressLines(lowest, highest) + " not reaching the chip";
  if (unit == whole / 2) return "the upper " + groupedCount(unit) + " locations repeat the lower: " + parts + lines;
  return "the " + groupedCount(whole) + " locations repeat every " + groupedCount(unit) + ": " + parts + lines;
}

// Whether flipping address bit `bit` never changes the value read.
bool lineIdle(const std::vector<std::uint8_t>& bytes, int bit) {
  const std::size_t step = std::size_t(1) << bit;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if ((i & step) == 0 && bytes[i] != bytes[i | step]) return false;
  }
  return true;
}

}  // namespace

std::string oneValueNote(std::uint8_t value) {
  if (value == 0x00) {
    return "every location read 00: an erased chip, or no chip in the socket or no adapter on the port (nothing "
           "drives the lines then)";
  }
  if (value == 0xFF) {
    return "every location read 0xff: the chip is not driving the data lines (a part not in its read mode), or "
           "they are held high";
  }
  return "every location read " + hexText(value, 2) +
         ": the chip gives one value whatever the address (no address line reaches it, or the part is not in its "
         "read mode)";
}

namespace {

// A UPI-41 mask-ROM part that gives one value: often no UPI part at all.
std::string notUpiNote(const Chip& part) {
  return "many parts marked " + std::string(part.name) +
         " on keyboard-controller boards are not UPI parts at all (gate arrays, other makers' cores) and cannot be "
         "read in this mode";
}

std::string randomNote(const Chip* part) {
  const std::string looks = "the bytes look random (no value more common than chance, no run of equal bytes): ";
  if (part && part->securityBit) {
    return looks + "the " + std::string(part->name) +
           "'s security bit may be set (a locked part gives wrong data), or the read fails";
  }
  if (part) return looks + "the read may be failing (a poor contact, or the part not in its verify mode)";
  std::vector<std::string_view> locking;
  for (const Chip& c : CHIPS) {
    if (c.securityBit) locking.push_back(c.name);
  }
  return looks + "a part whose security bit was set (" + wordList(locking, "or") + "), or a read that failed";
}

}  // namespace

std::string groupedCount(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

bool looksRandom(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < NOTED_DUMP_MIN) return false;
  std::size_t run = 1;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    run = bytes[i] == bytes[i - 1] ? run + 1 : 1;
    if (run >= 4) return false;
  }
  std::array<std::size_t, 256> counts{};
  for (const std::uint8_t b : bytes) ++counts[b];
  const double expected = static_cast<double>(bytes.size()) / 256.0;
  double chiSquare = 0;
  for (const std::size_t c : counts)
    chiSquare += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
  // 255 degrees of freedom: mean 255, standard deviation sqrt(510), about 22.6.
  return std::abs(chiSquare - 255.0) <= 4.0 * std::sqrt(510.0);
}

DumpNotes noteDump(const std::vector<std::uint8_t>& bytes, const Chip* part) {
  DumpNotes notes;
  const std::size_t n = bytes.size();
  if (n < NOTED_DUMP_MIN) return notes;
  if (std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes[0]; })) {
    notes.lines.push_back(oneValueNote(bytes[0]));
    if (part && part->line == ChipLine::Upi41 && part->kind == ChipKind::MaskRom)
      notes.lines.push_back(notUpiNote(*part));
    return notes;
  }
  if (looksRandom(bytes)) notes.lines.push_back(randomNote(part));

  if ((n & (n - 1)) == 0 && n <= 0x80000000u) {
    int top = 0;
    while ((std::size_t(1) << (top + 1)) < n) ++top;
    std::vector<bool> idle(std::size_t(top) + 1);
    for (int bit = 0; bit <= top; ++bit) idle[std::size_t(bit)] = lineIdle(bytes, bit);
    // The idle lines from the top down make a repeat: the dump is its first 2^k bytes over again.
    int k = top + 1;
    while (k > 0 && idle[std::size_t(k - 1)]) --k;
    if (k <= top) {
      notes.repeatUnit = std::uint32_t(1) << k;
      notes.lines.push_back(repeatNote(notes.repeatUnit, std::uint32_t(n), k, top));
    }
    for (int bit = 0; bit < k; ++bit) {
      if (!idle[std::size_t(bit)]) continue;
      notes.lines.push_back("the locations that differ in address bit " + std::to_string(bit) +
                            " alone always agree: " + addressLines(bit, bit) + " may not reach the chip");
    }
  }

  std::uint8_t ones = 0xFF;
  std::uint8_t any = 0x00;
  for (const std::uint8_t b : bytes) {
    ones &= b;
    any |= b;
  }
  for (int bit = 0; bit < 8; ++bit) {
    const bool alwaysOne = (ones >> bit & 1) != 0;
    const bool alwaysZero = (any >> bit & 1) == 0;
    if (!alwaysOne && !alwaysZero) continue;
    notes.lines.push_back("bit " + std::to_string(bit) + " is " + (alwaysOne ? "1" : "0") +
                          " at every location: data line D" + std::to_string(bit) + " may not reach the chip");
  }
  return notes;
}

}  // namespace prog48
