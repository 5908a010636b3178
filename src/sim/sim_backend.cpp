// SimBackend: the simulated adapter lives on the heap, off main's stack; a
// chip file is a raw image of the part's locations, written a byte at a change.
#include "sim/sim_backend.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <vector>

#include "adapter/chips.h"
#include "system/count_text.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/privileges.h"
#include "system/report.h"
#include "system/word_list.h"

namespace prog48 {

namespace {

Failure refused(std::string why) { return Failure{EXIT_USAGE, std::move(why)}; }

const char* kindText(ChipKind kind) { return kind == ChipKind::MaskRom ? "mask-ROM" : "EPROM"; }

// "4,096": the byte counts the chip file's messages give.
std::string grouped(std::uintmax_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// A mask-ROM part holds its program, so its missing chip file is no erased chip.
std::string missingMaskRomFile(const std::string& path, const Chip& named) {
  return "no chip file " + path + ": a mask-ROM part holds its program: copy a dump of " + grouped(named.locations) +
         " bytes to make its chip file";
}

// What follows a part's four digits ("AH" in 8742AH): its version, which a part of another size keeps.
std::string_view versionOf(const Chip& c) { return c.name.size() > 4 ? c.name.substr(4) : std::string_view(); }

// The part a chip file of that many locations holds when --chip names named:
// named itself at its size, else the part of its line and kind of that size,
// of its version where there is one (an 8742AH's 1,024 bytes an 8741AH);
// null for none.
const Chip* partFor(const Chip& named, std::uintmax_t locations) {
  if (named.locations == locations) return &named;
  const Chip* part = nullptr;
  for (const Chip& c : CHIPS) {
    if (c.line != named.line || c.kind != named.kind || c.locations != locations) continue;
    if (versionOf(c) == versionOf(named)) return &c;
    if (!part) part = &c;
  }
  return part;
}

// Empty when a file of bytes holds a part for named; otherwise why not.
std::string sizeRefusal(const Chip& named, const std::string& name, std::uintmax_t bytes) {
  if (partFor(named, bytes)) return "";
  // A part of the other kind has that size: named first from named's line.
  const Chip* other = nullptr;
  for (const Chip& c : CHIPS) {
    if (c.locations == bytes && (!other || (c.line == named.line && other->line != named.line))) other = &c;
  }
  if (other) {
    return name + ": a " + grouped(bytes) + "-byte chip file holds an " + std::string(other->name) + ", a " +
           kindText(other->kind) + " part: --chip " + std::string(other->name);
  }
  std::vector<std::string> sizes;
  for (const Chip& c : CHIPS) {
    const std::string size = std::to_string(c.locations);
    if (c.line == named.line && c.kind == named.kind && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
      sizes.push_back(size);
    }
  }
  return name + " holds " + countText(bytes, "byte") + ", not " + wordList(sizes, "or");
}

// The chip file of a part of named's kind, made named's size where a missing one is made.
ChipFile::Opening openChipFile(const std::string& path, const Chip& named, ChipFile::Access access, bool wait) {
  return ChipFile::open(path, access, wait, named.locations,
                        [&](const std::string& name, std::uintmax_t size) { return sizeRefusal(named, name, size); });
}

// A worn location past the part in the socket could never be reached.
template <typename Value>
std::string outsidePart(const char* option, const std::vector<std::pair<std::uint16_t, Value>>& list,
                        const Chip& part) {
  for (const auto& [address, value] : list) {
    if (address >= part.locations) {
      return std::string(option) + " " + hexText(address, 3) + ": past the " + std::string(part.name) +
             "'s last location, " + hexText(part.locations - 1, 3);
    }
  }
  return "";
}

// "ADDR=VALUE[,ADDR=VALUE...]": each address in the simulated chip and named
// once, each value from least to most; a refusal names the item.
template <typename Value>
Failure addressList(const std::string& option, const std::string& text, std::uint64_t least, std::uint64_t most,
                    std::vector<std::pair<std::uint16_t, Value>>& list) {
  list.clear();
  // The part in the socket bounds it once the chip file is open; here, the largest part.
  const std::string last = hexText(largestChip().locations - 1, 3);
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? text.size() + 1 : comma + 1;
    const auto equals = item.find('=');
    const auto address = equals == std::string::npos ? std::nullopt : numberValue(item.substr(0, equals));
    const auto value = equals == std::string::npos ? std::nullopt : numberValue(item.substr(equals + 1));
    if (!address || !value) {
      return refused(option + " " + text + ": " + item + " is not ADDR=" + (option == "--weak" ? "PULSES" : "MASK"));
    }
    if (*address >= largestChip().locations) {
      return refused(option + " " + item + ": past the largest part's last location, " + last);
    }
    if (*value < least || *value > most) {
      return refused(option + " " + item + ": " + item.substr(equals + 1) + " is not from " + std::to_string(least) +
                     " to " + std::to_string(most));
    }
    // Two settings of one location would leave one of them unsaid.
    for (const auto& [named, setting] : list) {
      if (named == *address) return refused(option + " " + text + ": location " + hexText(named, 3) + " named twice");
    }
    list.emplace_back(static_cast<std::uint16_t>(*address), static_cast<Value>(*value));
  }
  return {};
}

// "the 8742 has no security bit (the 8741AH and 8742AH have one)": from the rows.
std::string securityBitRefusal(const Chip& chip) {
  std::vector<std::string_view> having;
  for (const Chip& c : CHIPS) {
    if (c.securityBit) having.push_back(c.name);
  }
  return "the " + std::string(chip.name) + " has no security bit (the " + wordList(having, "and") +
         (having.size() == 1 ? " has" : " have") + " one)";
}

}  // namespace

std::vector<BackendOption> SimBackend::options() const {
  // Whether write could ever meet a part --locked is for.
  const bool lockedPartsProgramNone =
      std::none_of(std::begin(CHIPS), std::end(CHIPS), [](const Chip& c) { return c.securityBit && c.programs(); });
  return {
      {"--chip-file", "FILE", chipFileHelp_.c_str(), true, "the chip file", true, true},
      {"--wait", nullptr, "wait for a chip file another run holds, instead of ending with 75", false, nullptr, true},
      {"--weak", "ADDR=PULSES[,...]", "a worn chip: those locations' bits take only after that many pulses (0: never)"},
      {"--flaky", "ADDR=MASK[,...]", "a worn chip: those bits of those locations read back at random"},
      {"--seed", "N", "the seed of --flaky's, --locked's and erase --partial's generator (default: a new one each run)",
       false, nullptr, true},
      {"--fast", nullptr, "simulated time: pulses are timed and judged on a clock that only the run moves"},
      {"--locked", nullptr,
       "the part's security bit set (a part that has one): its verify mode gives scrambled bytes, drawn with "
       "--seed, not its program",
       false, nullptr, false, false, lockedPartsProgramNone},
  };
}

Failure SimBackend::configure(const PortRequest& request) {
  chipFile_ = request.value("--chip-file");
  if (request.given("--chip-file") && chipFile_ == "-") {
    return refused("--chip-file -: the chip file is a file, not standard input or output");
  }
  waitForChip_ = request.given("--wait");
  fast_ = request.given("--fast");
  locked_ = request.given("--locked");
  if (locked_) {
    const Chip* named = chipNamed(request.chip);
    if (named && !named->securityBit) return refused("--locked: " + securityBitRefusal(*named));
  }
  if (request.given("--weak")) {
    if (Failure f = addressList<int>("--weak", request.value("--weak"), 0, 1'000'000, weakLocations_); f.failed()) {
      return f;
    }
  }
  if (request.given("--flaky")) {
    if (Failure f = addressList<std::uint8_t>("--flaky", request.value("--flaky"), 1, 255, flakyBits_); f.failed()) {
      return f;
    }
  }
  if (request.given("--seed")) {
    const OptionNumber seed = optionNumber("--seed", request.value("--seed"));
    if (seed.failed()) return seed;
    if (seed.value >= PAST_32_BITS) {
      return refused("--seed " + request.value("--seed") + ": at most " + std::to_string(PAST_32_BITS - 1));
    }
    seed_ = seed.value;
  }
  return {};
}

PortOpening SimBackend::open(const PortRequest& request) {
  const Chip* chosen = chipNamed(request.chip);
  const Chip& named = chosen ? *chosen : DEFAULT_CHIP;
  const bool maskRom = named.kind == ChipKind::MaskRom;
  const Chip* part = &named;
  std::unique_ptr<ChipFile> file;
  std::string bytes;
  if (!chipFile_.empty()) {
    // Nothing the program does changes a mask ROM: its file is only read.
    const auto access = request.chipWrites && !maskRom ? ChipFile::Access::ReadWrite : ChipFile::Access::Read;
    // The chip file is the user's: opened with the user's rights alone.
    const UserRightsOnly rights;
    if (!rights.held()) {
      return failedWith<PortOpening>(EXIT_NO_PORT, "cannot give up the set-user-ID privileges to open " + chipFile_);
    }
    auto opened = openChipFile(chipFile_, named, access, waitForChip_);
    if (opened.failed()) return failedWith<PortOpening>(opened.status, opened.message);
    if (opened.file) {
      part = partFor(named, opened.bytes.size());
      // Said, since the run then reads a part other than the one it names.
      if (part != &named) {
        report::note("chip file " + chipFile_ + " holds " + grouped(opened.bytes.size()) + " bytes: " +
                     chipWithArticle(*part) + " in the socket, not the " + std::string(named.name) + " --chip names");
      }
    } else if (maskRom) {
      return failedWith<PortOpening>(EXIT_NO_IMAGE, missingMaskRomFile(chipFile_, named));
    } else {
      // Said, since a mistyped name would otherwise pass for an erased chip.
      report::warning("no chip file " + chipFile_ + ": an erased chip");
    }
    file = std::move(opened.file);
    bytes = std::move(opened.bytes);
  }
  for (const std::string& wrong :
       {outsidePart("--weak", weakLocations_, *part), outsidePart("--flaky", flakyBits_, *part)}) {
    if (!wrong.empty()) return failedWith<PortOpening>(EXIT_USAGE, wrong);
  }
  if (locked_ && !part->securityBit) {
    return failedWith<PortOpening>(EXIT_USAGE, "--locked: the part in the socket: " + securityBitRefusal(*part));
  }
  auto port = std::make_unique<SimulatedPort>(clock(), std::move(file), *part, fast_ ? &simulatedClock_ : nullptr);
  SimChip& chip = port->adapter().chip();
  for (std::size_t a = 0; a < bytes.size(); ++a) {
    chip.preset(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(bytes[a]));
  }
  for (const auto& [address, pulses] : weakLocations_) chip.setPulsesNeeded(address, pulses);
  for (const auto& [address, mask] : flakyBits_) chip.setFlaky(address, mask);
  const std::uint64_t seed = seed_ ? *seed_ : std::random_device{}();
  chip.seed(seed);
  // The data sheet says only that a locked part gives wrong data: bytes drawn
  // once a location, so every pass reads the same.
  if (locked_) {
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> shown(part->locations);
    for (std::uint8_t& b : shown) b = static_cast<std::uint8_t>(random());
    chip.lock(std::move(shown));
  }
  PortOpening opening;
  opening.port = std::move(port);
  return opening;
}

Erasure SimBackend::erase(const PortRequest& request, std::optional<std::uint64_t> strayBits) {
  if (chipFile_.empty()) {
    return failedWith<Erasure>(EXIT_USAGE,
                               "erase needs --chip-file FILE: without one the simulated chip is erased "
                               "at every start");
  }
  if (seed_ && !strayBits) {
    return failedWith<Erasure>(EXIT_USAGE, "--seed " + request.value("--seed") +
                                               ": a whole erase draws nothing; --seed goes with --partial N");
  }
  const Chip* chosen = chipNamed(request.chip);
  const Chip& named = chosen ? *chosen : DEFAULT_CHIP;
  auto opened = openChipFile(chipFile_, named, ChipFile::Access::ReadWrite, waitForChip_);
  if (opened.failed()) return failedWith<Erasure>(opened.status, opened.message);
  const std::uint64_t partBits = std::uint64_t{opened.bytes.size()} * 8;
  if (strayBits && *strayBits > partBits) {
    const Chip* part = partFor(named, opened.bytes.size());
    return failedWith<Erasure>(EXIT_USAGE, "--partial " + std::to_string(*strayBits) + ": at most " +
                                               std::to_string(partBits) + ", the bits of the " +
                                               std::string(part ? part->name : "chip") + " in the socket");
  }
  // Light only takes charge out of cells: the bits left are some of those the
  // chip held, drawn evenly among them.
  std::vector<std::uint32_t> held;
  for (std::uint32_t b = 0; b < partBits; ++b) {
    if ((static_cast<std::uint8_t>(opened.bytes[b / 8]) >> (b % 8)) & 1u) held.push_back(b);
  }
  const std::size_t left = std::min<std::uint64_t>(strayBits.value_or(0), held.size());
  std::mt19937_64 random(seed_ ? *seed_ : std::random_device{}());
  std::vector<std::uint8_t> erased(opened.bytes.size(), 0);
  for (std::size_t i = 0; i < left; ++i) {
    if (left < held.size()) {
      std::swap(held[i], held[std::uniform_int_distribution<std::size_t>(i, held.size() - 1)(random)]);
    }
    erased[held[i] / 8] |= static_cast<std::uint8_t>(1u << (held[i] % 8));
  }
  // Only the locations that change are written, as the chip's own changes are.
  for (std::size_t a = 0; a < erased.size(); ++a) {
    if (static_cast<std::uint8_t>(opened.bytes[a]) == erased[a]) continue;
    if (std::string failed = opened.file->store(a, erased[a]); !failed.empty()) {
      return failedWith<Erasure>(EXIT_IO_ERROR, failed);
    }
  }
  if (std::string wrong = opened.file->checkSize(); !wrong.empty()) return failedWith<Erasure>(EXIT_IO_ERROR, wrong);
  Erasure done;
  if (const Chip* part = partFor(named, erased.size())) done.part = part->name;
  done.locations = static_cast<std::uint32_t>(erased.size());
  done.heldBits = static_cast<std::uint32_t>(held.size());
  done.strayBits = static_cast<std::uint32_t>(left);
  return done;
}

std::string SimBackend::eraseCommand(const PortRequest&) const {
  return chipFile_.empty() ? "" : "prog48-sim erase --chip-file " + chipFile_;
}

PortListing SimBackend::survey(const PortRequest& request) {
  PortListing listing;
  listing.text = "the simulated adapter, with a part of the 8048 family in its socket: prog48-sim's only port\n";
  if (chipFile_.empty()) {
    listing.text += "  the chip: --chip's part, erased at every start (--chip-file FILE keeps it)\n";
    return listing;
  }
  // Opened as a run that only reads opens it: what a command would find, and nothing made.
  const Chip* chosen = chipNamed(request.chip);
  const Chip& named = chosen ? *chosen : DEFAULT_CHIP;
  const auto opened = openChipFile(chipFile_, named, ChipFile::Access::Read, false);
  if (opened.failed()) {
    listing.status = opened.status;
    listing.text += "  the chip: refused: " + opened.message + "\n";
  } else if (opened.file) {
    const Chip& part = *partFor(named, opened.bytes.size());
    listing.part = part.name;
    listing.text += "  the chip: kept in " + chipFile_ + ", " + chipWithArticle(part) + "\n";
  } else if (named.kind == ChipKind::MaskRom) {
    // As a command would end: a mask-ROM part's missing file is no erased chip.
    listing.status = EXIT_NO_IMAGE;
    listing.text += "  the chip: refused: " + missingMaskRomFile(chipFile_, named) + "\n";
  } else {
    listing.text += "  the chip: no chip file " + chipFile_ + ": an erased chip" +
                    (named.programs() ? ", made on the first write" : ", made by erase") + "\n";
  }
  return listing;
}

SimulatedPort::SimulatedPort(Clock& clock, std::unique_ptr<ChipFile> file, const Chip& part, SimulatedClock* paced)
    : adapter_(clock, part), paced_(paced), file_(std::move(file)) {
  if (!file_) return;
  adapter_.chip().onChange([this](std::size_t location, std::uint8_t value) {
    if (storeFailure_.empty()) storeFailure_ = file_->store(location, value);
  });
}

SimulatedPort::~SimulatedPort() { release(); }

void SimulatedPort::write(PortRegister reg, std::uint8_t value) {
  if (paced_) paced_->access();
  adapter_.write(reg, value);
  // The chip took bits its file could not: the run cannot go on as if it had.
  if (!storeFailure_.empty() && file_) {
    file_.reset();
    fail(storeFailure_);
  }
}

void SimulatedPort::release() {
  if (!file_) return;
  if (const std::string wrong = file_->checkSize(); !wrong.empty()) {
    report::error(wrong);
    releaseError_ = EIO;
  }
  file_.reset();
}

}  // namespace prog48
