// The ROM list reader: expat's start and end handlers pick out sets, their
// descriptions and rom elements; a rom is looked at closely only when its size
// is one a wanted dump has, so the cost beyond expat's own parse stays small.
#include "dump/rom_list.h"

// The declarations of expat's entity expansion guard need XML_DTD, with which
// Debian's library is built.
#define XML_DTD
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "dump/list_limits.h"
#include "system/exit_status.h"
#include "system/hex_text.h"
#include "system/interrupt_signals.h"

// Expat's own limits on entity expansion (the billion laughs) came with 2.4:
// without them a small list could ask for gigabytes.
static_assert(XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4),
              "expat 2.4 or later is needed for its entity amplification limits");

namespace prog48 {
namespace {

// A set's description is shown, never parsed: a longer one is cut here.
constexpr std::size_t DESCRIPTION_LIMIT = 256;
// Bytes handed to expat at a time when reading a file.
constexpr std::size_t CHUNK = 256 * 1024;

// "1024", "0x400" or "0X400"; none for anything else or anything above 32 bits.
std::optional<std::uint32_t> sizeValue(const char* text) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (*text == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (; *text != 0; ++text) {
    const int digit = base == 16 ? hexDigitValue(*text) : (*text >= '0' && *text <= '9' ? *text - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * unsigned(base) + unsigned(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Exactly digits hexadecimal digits of either case into out, most significant first.
bool hexBytes(const char* text, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = hexDigitValue(text[2 * i]);
    if (high < 0) return false;
    const int low = hexDigitValue(text[2 * i + 1]);
    if (low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return text[2 * bytes] == 0;
}

bool isSetElement(const char* name) {
  return std::strcmp(name, "machine") == 0 || std::strcmp(name, "game") == 0 || std::strcmp(name, "software") == 0;
}

// The memory one parser holds, through expat's own allocation hooks: a list
// past LIST_MEMORY_LIMIT, or a machine out of memory, makes expat fail
// cleanly with XML_ERROR_NO_MEMORY, which the reader then says.
struct ParserMemory {
  std::size_t held = 0;
  bool overLimit = false;
  bool exhausted = false;
};

// The parser that expat's calls on this thread allocate for (the hooks take no argument of their own).
thread_local ParserMemory* tCharged = nullptr;

// Each block keeps its size and its account, so a free needs neither.
struct alignas(std::max_align_t) BlockHeader {
  ParserMemory* account;
  std::size_t size;
};

bool refusedBy(ParserMemory* account, std::size_t more) {
  if (account == nullptr || account->held + more <= LIST_MEMORY_LIMIT) return false;
  account->overLimit = true;
  return true;
}

void* listMalloc(std::size_t size) {
  ParserMemory* account = tCharged;
  if (refusedBy(account, size)) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) {
    if (account != nullptr) account->exhausted = true;
    return nullptr;
  }
  *block = {account, size};
  if (account != nullptr) account->held += size;
  return block + 1;
}

void listFree(void* p) {
  if (p == nullptr) return;
  BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
  if (block->account != nullptr) block->account->held -= block->size;
  std::free(block);
}

void* listRealloc(void* p, std::size_t size) {
  if (p == nullptr) return listMalloc(size);
  BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
  ParserMemory* account = block->account;
  const std::size_t old = block->size;
  if (size > old && refusedBy(account, size - old)) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
  if (moved == nullptr) {
    if (account != nullptr) account->exhausted = true;
    return nullptr;
  }
  moved->size = size;
  if (account != nullptr) account->held = account->held - old + size;
  return moved + 1;
}

const XML_Memory_Handling_Suite LIST_MEMORY{listMalloc, listRealloc, listFree};

// While it lives, what expat allocates is charged to memory.
class Charging {
 public:
  explicit Charging(ParserMemory& memory) : before_(tCharged) { tCharged = &memory; }
  ~Charging() { tCharged = before_; }
  Charging(const Charging&) = delete;
  Charging& operator=(const Charging&) = delete;

 private:
  ParserMemory* before_;
};

// Shortens text to at most limit bytes without cutting a UTF-8 character in two.
void cutTo(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

struct RomListReader::State {
  std::string name;
  std::vector<WantedDump> wanted;
  std::vector<ListFinding> findings;
  ParserMemory memory;
  XML_Parser parser = nullptr;
  bool failed = false;
  bool ended = false;
  std::uint64_t fed = 0;  // bytes handed to expat so far
  // A bound the list went past: what to say after "line N: ", and N.
  std::string beyond;
  unsigned long beyondLine = 0;

  int depth = 0;
  int setDepth = 0;  // 0: not inside a set
  std::string set;
  std::string description;
  bool inDescription = false;
  int softwareListDepth = 0;
  std::string softwareList;
  int dataAreaDepth = 0;
  std::string dataArea;
  // Entries of the current set kept before its description came: {finding, collision?, index}.
  struct Kept {
    std::size_t finding;
    bool collision;
    std::size_t index;
  };
  std::vector<Kept> keptInSet;

  static void XMLCALL start(void* data, const XML_Char* element, const XML_Char** attributes) {
    State& state = *static_cast<State*>(data);
    if (state.withinLimits(state.depth + 1)) state.started(element, attributes);
  }
  static void XMLCALL end(void* data, const XML_Char*) {
    State& state = *static_cast<State*>(data);
    if (state.withinLimits(state.depth)) state.closed();
  }
  // Comments and processing instructions are looked at for their size alone.
  static void XMLCALL comment(void* data, const XML_Char*) {
    State& state = *static_cast<State*>(data);
    state.withinLimits(state.depth);
  }
  static void XMLCALL instruction(void* data, const XML_Char*, const XML_Char*) {
    State& state = *static_cast<State*>(data);
    state.withinLimits(state.depth);
  }

  // The parse stops at the first bound passed, with what to say about it.
  void stop(std::string why) {
    beyond = std::move(why);
    beyondLine = XML_GetCurrentLineNumber(parser);
    XML_StopParser(parser, XML_FALSE);
  }
  // The event in hand (a whole token) within the token limit, at a depth within its limit.
  bool withinLimits(int atDepth) {
    if (!beyond.empty()) return false;
    if (std::size_t(XML_GetCurrentByteCount(parser)) > LIST_TOKEN_LIMIT) {
      stop(tokenTooLong());
    } else if (atDepth > LIST_DEPTH_LIMIT) {
      stop(nestedTooDeep());
    }
    return beyond.empty();
  }
  // After a piece is parsed: what expat still holds is the token it has not
  // seen the end of; past the limit it is refused before it grows further.
  bool unfinishedTokenWithinLimit() {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    if (at < 0 || fed - std::uint64_t(at) <= LIST_TOKEN_LIMIT) return true;
    beyond = tokenTooLong();
    beyondLine = XML_GetCurrentLineNumber(parser);
    failed = true;
    return false;
  }
  static void XMLCALL text(void* data, const XML_Char* s, int length) {
    State& state = *static_cast<State*>(data);
    if (state.description.size() <= DESCRIPTION_LIMIT) state.description.append(s, std::size_t(length));
  }

  static const char* attribute(const XML_Char** attributes, const char* wantedName) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      if (std::strcmp(a[0], wantedName) == 0) return a[1];
    }
    return nullptr;
  }

  void started(const char* element, const XML_Char** attributes) {
    ++depth;
    if (element[0] == 'r' && std::strcmp(element, "rom") == 0) {
      rom(attributes);
    } else if (setDepth != 0 && depth == setDepth + 1 && std::strcmp(element, "description") == 0) {
      description.clear();
      inDescription = true;
      XML_SetCharacterDataHandler(parser, text);
    } else if (isSetElement(element)) {
      setDepth = depth;
      const char* setName = attribute(attributes, "name");
      set = softwareListDepth != 0 ? softwareList + ":" : std::string();
      set += setName != nullptr ? setName : "";
      description.clear();
      keptInSet.clear();
    } else if (std::strcmp(element, "dataarea") == 0) {
      dataAreaDepth = depth;
      const char* areaName = attribute(attributes, "name");
      dataArea = areaName != nullptr ? areaName : "";
    } else if (setDepth == 0 && std::strcmp(element, "softwarelist") == 0) {
      softwareListDepth = depth;
      const char* listName = attribute(attributes, "name");
      softwareList = listName != nullptr ? listName : "";
    }
  }

  void closed() {
    if (inDescription && depth == setDepth + 1) {
      inDescription = false;
      XML_SetCharacterDataHandler(parser, nullptr);
      cutTo(description, DESCRIPTION_LIMIT);
      for (const Kept& k : keptInSet) {
        ListFinding& f = findings[k.finding];
        (k.collision ? f.collisions : f.matches)[k.index].description = description;
      }
    }
    if (depth == setDepth) {
      setDepth = 0;
      set.clear();
      description.clear();
      keptInSet.clear();
    }
    if (depth == dataAreaDepth) dataAreaDepth = 0;
    if (depth == softwareListDepth) softwareListDepth = 0;
    --depth;
  }

  void rom(const XML_Char** attributes) {
    const char* size = nullptr;
    const char* crc = nullptr;
    const char* sha1 = nullptr;
    const char* status = nullptr;
    const char* romName = nullptr;
    const char* region = nullptr;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const char* n = a[0];
      if (std::strcmp(n, "size") == 0)
        size = a[1];
      else if (std::strcmp(n, "crc") == 0)
        crc = a[1];
      else if (std::strcmp(n, "sha1") == 0)
        sha1 = a[1];
      else if (std::strcmp(n, "status") == 0)
        status = a[1];
      else if (std::strcmp(n, "name") == 0)
        romName = a[1];
      else if (std::strcmp(n, "region") == 0)
        region = a[1];
    }
    if (size == nullptr) return;
    const std::optional<std::uint32_t> bytes = sizeValue(size);
    if (!bytes) return;
    bool sizeWanted = false;
    for (const WantedDump& w : wanted) sizeWanted = sizeWanted || w.size == *bytes;
    if (!sizeWanted) return;
    // A nodump entry says no dump of it is known: it holds nothing to compare.
    if (status != nullptr && std::strcmp(status, "nodump") == 0) return;

    std::uint8_t crcBytes[4];
    const bool crcValid = crc != nullptr && hexBytes(crc, crcBytes, sizeof crcBytes);
    const std::uint32_t crcValue = std::uint32_t(crcBytes[0]) << 24 | std::uint32_t(crcBytes[1]) << 16 |
                                   std::uint32_t(crcBytes[2]) << 8 | crcBytes[3];
    std::array<std::uint8_t, 20> sha1Bytes{};
    const bool sha1Valid = sha1 != nullptr && hexBytes(sha1, sha1Bytes.data(), sha1Bytes.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const WantedDump& w = wanted[i];
      if (w.size != *bytes) continue;
      ListFinding& f = findings[i];
      ++f.sameSize;
      if (!crcValid || crcValue != w.sums.crc32) continue;
      // An entry whose SHA-1 cannot be read names no dump that can be confirmed.
      if (sha1 != nullptr && !sha1Valid) continue;
      const bool collision = sha1Valid && sha1Bytes != w.sums.sha1;
      RomMatch match;
      match.set = set;
      match.description = inDescription ? "" : description;
      match.rom = romName != nullptr ? romName : "";
      match.region = region != nullptr ? region : (dataAreaDepth != 0 ? dataArea : "");
      match.status = status != nullptr ? status : "good";
      match.hasSha1 = sha1Valid;
      std::vector<RomMatch>& kept = collision ? f.collisions : f.matches;
      if (collision) {
        ++f.collisionCount;
      } else {
        ++f.matchCount;
        if (match.status != "baddump") ++f.goodCount;
      }
      if (kept.size() < ListFinding::KEPT) {
        if (setDepth != 0 && match.description.empty()) keptInSet.push_back({i, collision, kept.size()});
        kept.push_back(std::move(match));
      }
    }
  }

  bool check(XML_Status status) {
    if (status != XML_STATUS_OK) failed = true;
    return !failed && unfinishedTokenWithinLimit();
  }

  // "cannot read NAME as a ROM list: line N...: why", and its status.
  ListScan refusal() {
    const auto refused = [&](int status, unsigned long line, const std::string& where, const std::string& why) {
      return failedWith<ListScan>(
          status, "cannot read " + name + " as a ROM list: line " + std::to_string(line) + where + ": " + why);
    };
    if (!beyond.empty()) return refused(EXIT_BAD_IMAGE, beyondLine, "", beyond);
    const unsigned long line = parser == nullptr ? 1 : XML_GetErrorLineNumber(parser);
    if (parser == nullptr || XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) {
      if (memory.overLimit) return refused(EXIT_BAD_IMAGE, line, "", needsTooMuchMemory());
      return refused(EXIT_NO_IMAGE, line, "", "out of memory");
    }
    return refused(EXIT_BAD_IMAGE, line, ", column " + std::to_string(XML_GetErrorColumnNumber(parser) + 1),
                   XML_ErrorString(XML_GetErrorCode(parser)));
  }
};

RomListReader::RomListReader(std::string name, std::vector<WantedDump> wanted) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = std::move(name);
  s.wanted = std::move(wanted);
  s.findings.resize(s.wanted.size());
  const Charging charging(s.memory);
  s.parser = XML_ParserCreate_MM(nullptr, &LIST_MEMORY, nullptr);
  if (s.parser == nullptr) {
    s.failed = true;
    return;
  }
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, State::start, State::end);
  XML_SetCommentHandler(s.parser, State::comment);
  XML_SetProcessingInstructionHandler(s.parser, State::instruction);
  // The DOCTYPE's internal subset is read (its attribute defaults count);
  // parameter entities are never expanded and, with no external entity
  // handler, nothing outside the list is ever opened.
  XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Expat's guard against entity expansion, at its own defaults, asked for by
  // name: the package then depends on an expat that has it (2.4 or later).
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(s.parser, 100.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(s.parser, 8u << 20);
}

RomListReader::~RomListReader() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

bool RomListReader::feed(const char* bytes, std::size_t count, bool last) {
  State& s = *state_;
  if (s.failed || s.ended) return !s.failed;
  const Charging charging(s.memory);
  // expat takes an int's worth at a time; the token limit is looked at
  // between pieces, so no piece much larger than it goes in unlooked at.
  constexpr std::size_t MOST = LIST_TOKEN_LIMIT;
  for (; count > MOST; bytes += MOST, count -= MOST) {
    s.fed += MOST;
    if (!s.check(XML_Parse(s.parser, bytes, static_cast<int>(MOST), false))) return false;
  }
  s.ended = last;
  s.fed += count;
  return s.check(XML_Parse(s.parser, bytes, static_cast<int>(count), last));
}

void* RomListReader::buffer(std::size_t count) {
  State& s = *state_;
  if (s.failed) return nullptr;
  const Charging charging(s.memory);
  void* room = XML_GetBuffer(s.parser, static_cast<int>(count));
  if (room == nullptr) s.failed = true;
  return room;
}

bool RomListReader::feedBuffer(std::size_t count, bool last) {
  State& s = *state_;
  if (s.failed || s.ended) return !s.failed;
  const Charging charging(s.memory);
  s.ended = last;
  s.fed += count;
  return s.check(XML_ParseBuffer(s.parser, static_cast<int>(count), last));
}

ListScan RomListReader::finish() {
  State& s = *state_;
  if (!s.ended) feed(nullptr, 0, true);
  if (s.failed) return s.refusal();
  ListScan scan;
  scan.findings = std::move(s.findings);
  return scan;
}

namespace {

ListScan scanOpenedList(int fd, const std::string& name, const std::vector<WantedDump>& wanted) {
  RomListReader reader(name, wanted);
  bool going = true;
  while (going) {
    void* room = reader.buffer(CHUNK);
    if (room == nullptr) return reader.finish();
    const ssize_t n = ::read(fd, room, CHUNK);
    if (n < 0 && errno == EINTR && !interrupt_signals::raised()) continue;
    if (interrupt_signals::raised()) return failedWith<ListScan>(EXIT_INTERRUPTED, "interrupted while reading " + name);
    if (n < 0) return failedWith<ListScan>(EXIT_NO_IMAGE, "cannot read " + name + ": " + std::strerror(errno));
    going = reader.feedBuffer(std::size_t(n), n == 0) && n != 0;
  }
  return reader.finish();
}

}  // namespace

ListScan scanRomList(const std::string& path, const std::string& name, const std::vector<WantedDump>& wanted) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !interrupt_signals::raised());
  if (fd < 0) {
    if (errno == EINTR) return failedWith<ListScan>(EXIT_INTERRUPTED, "interrupted while opening " + name);
    return failedWith<ListScan>(EXIT_NO_IMAGE, "cannot open " + name + ": " + std::strerror(errno));
  }
  ListScan scan;
  try {
    scan = scanOpenedList(fd, name, wanted);
  } catch (const std::bad_alloc&) {
    // The reader's own few strings, on a machine with no memory left.
    scan = failedWith<ListScan>(EXIT_NO_IMAGE, "cannot read " + name + ": out of memory");
  }
  ::close(fd);
  return scan;
}

}  // namespace prog48
