// Fuzz target: image loading, judged against libsrecord's memory reader (the
// path srec_cat takes). For any bytes under a HEX, an S-record, a neutral name
// or standard input: when prog48 takes them as records, libsrecord takes them
// too and gives the same cells, and none past the chip; when libsrecord
// refuses them, prog48 has refused. Taken as raw by content (standard input),
// they are never text alone; a raw name takes any bytes that are not records.
#include <srecord/input/file/intel.h>
#include <srecord/memory.h>
#include <srecord/quit.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "image/image.h"
#include "system/memory_file.h"

namespace srecord {
class input_file_motorola : public input_file {
 public:
  static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace {

using prog48::fuzz::require;

constexpr std::uint32_t CHIP = 2048;

class Refusing : public srecord::quit {
 public:
  struct Refused {};
  void disarm() { armed_ = false; }

 protected:
  void message_v(const char*, va_list) override {}
  void exit(int) override {
    if (armed_) throw Refused{};
  }

 private:
  bool armed_ = true;
};

// libsrecord's memory of the bytes read as the format; false when it refuses them.
bool libsrecordReads(const std::string& bytes, prog48::ImageFormat format, srecord::memory& memory) {
  const auto file = prog48::MemoryFile::create(bytes);
  int error = 0;
  const std::string path = file ? file->path(error) : std::string();
  require(!path.empty(), "a memory file to read");
  Refusing quit;
  bool taken = true;
  {
    srecord::input::pointer input = format == prog48::ImageFormat::IntelHex
                                        ? srecord::input_file_intel::create(path)
                                        : srecord::input_file_motorola::create(path);
    input->set_quit(quit);
    try {
      memory.reader(input, srecord::defcon_ignore, srecord::defcon_fatal_error);
    } catch (const Refusing::Refused&) {
      taken = false;
    }
    quit.disarm();
  }
  return taken;
}

bool text(const std::string& bytes) {
  for (const char c : bytes) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace prog48;
  if (size == 0) return 0;
  static const char* const NAMES[] = {"fw.hex", "fw.s19", "fw.bin", "-"};
  const std::string name = NAMES[data[0] % 4];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const ImageLoad load = loadImage(name, bytes, ImageFormat::Guess, {}, CHIP);
  if (load.failed()) {
    require(!load.message.empty(), "a refusal says why");
    return 0;
  }
  if (load.format == ImageFormat::Raw) {
    require(name != "fw.hex" && name != "fw.s19", "a records name is never read as raw");
    require(name == "fw.bin" || !text(bytes), "text is never taken as a raw image by its content");
    return 0;
  }
  srecord::memory memory;
  require(libsrecordReads(bytes, load.format, memory), "what prog48 takes, libsrecord takes");
  for (std::uint32_t a = 0; a < CHIP; ++a) {
    const int cell = load.image.cells[a];
    require(memory.set_p(a) == (cell != IMAGE_HOLE), "the same locations are filled");
    if (cell != IMAGE_HOLE) require(memory.get(a) == cell, "each location holds the same byte");
  }
  unsigned long next = CHIP;
  unsigned char byte[256];
  std::size_t count = sizeof byte;
  require(!memory.find_next_data(next, byte, count), "libsrecord holds nothing past the chip");
  return 0;
}
