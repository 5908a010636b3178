// The lines a new dump is sent in with, as MAME's drivers and software lists
// write a ROM: ROM_REGION and ROM_LOAD, and the software list's rom element,
// each marked a bad dump when the dump notes say the read is not sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump/checksums.h"

namespace prog48 {

// Whether bytes read from location 0 look like a read that is not sound: one
// value everywhere, a data bit that never changes, or a repeat (the notes'
// repeatUnit). Dumps too short to judge are sound.
bool unsoundRead(const std::vector<std::uint8_t>& bytes, std::uint32_t repeatUnit);

struct MameLines {
  std::string region;    // ROM_REGION( 0x800, "mcu", 0 )
  std::string romLoad;   // ROM_LOAD( "kbd.bin", 0x0000, 0x0800, CRC(1234abcd) SHA1(...) )
  std::string software;  // <rom name="kbd.bin" size="2048" crc="1234abcd" sha1="..."/>
};

// name: the dump file's base name.
MameLines mameLines(const std::string& name, std::size_t size, const Checksums& sums, bool badDump);

}  // namespace prog48
