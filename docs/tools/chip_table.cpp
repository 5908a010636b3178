// chip_table: writes docs/adapter.md's table of parts from the chip table,
// one line a row, so the page says what --chip takes.
//   chip_table > table.md
#include <iostream>
#include <string>

#include "adapter/chips.h"

namespace {

std::string here(const prog48::Chip& c) {
  using prog48::ChipKind;
  if (c.programs()) return "read, written, verified, blank-checked";
  if (c.kind == ChipKind::MaskRom) return "read and verified (mask ROM)";
  return "read, verified, blank-checked; not written: it " + std::string(c.readOnlyWhy);
}

}  // namespace

int main() {
  using namespace prog48;
  std::cout << "| Part | Line | Locations | Here | Security bit | Socket | Data sheet |\n"
               "|---|---|---|---|---|---|---|\n";
  for (const Chip& c : CHIPS) {
    std::cout << "| " << c.name << (c.shortName.empty() ? "" : " (" + std::string(c.shortName) + ")") << " | "
              << lineName(c.line) << " | " << c.locations << " | " << here(c) << " | " << (c.securityBit ? "yes" : "no")
              << " | " << (c.note.empty() ? "—" : c.note) << " | " << c.dataSheet << " |\n";
  }
  return 0;
}
