// The XML shape: expat's start and end handlers pick out sets, their
// descriptions, processors and rom elements; a rom is handed on only when its
// size is one the sink wants, so the cost beyond expat's own parse stays small.
// The declarations of expat's entity expansion guard need XML_DTD, with which
// Debian's library is built.
#define XML_DTD
#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dump/list_limits.h"
#include "dump/rom_list_shapes.h"
#include "system/exit_status.h"

// Expat's own limits on entity expansion (the billion laughs) came with 2.4:
// without them a small list could ask for gigabytes.
static_assert(XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4),
              "expat 2.4 or later is needed for its entity amplification limits");

namespace prog48 {
namespace {

// Text that is shown, never parsed (a description, a header's name): a longer one is cut here.
constexpr std::size_t TEXT_LIMIT = 256;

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

bool isSetElement(const char* name) {
  return std::strcmp(name, "machine") == 0 || std::strcmp(name, "game") == 0 || std::strcmp(name, "software") == 0;
}

std::string_view attribute(const XML_Char** attributes, const char* wantedName) {
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], wantedName) == 0) return a[1];
  }
  return {};
}

class XmlReader final : public ListParser {
 public:
  XmlReader(const std::string& name, ListSink& sink) : name_(name), sink_(sink) {
    const Charging charging(memory_);
    parser_ = XML_ParserCreate_MM(nullptr, &LIST_MEMORY, nullptr);
    if (parser_ == nullptr) {
      failed_ = true;
      return;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, start, end);
    XML_SetCommentHandler(parser_, comment);
    XML_SetProcessingInstructionHandler(parser_, instruction);
    // The DOCTYPE's internal subset is read (its attribute defaults count);
    // parameter entities are never expanded and, with no external entity
    // handler, nothing outside the list is ever opened.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    // Expat's guard against entity expansion, at its own defaults, asked for by
    // name: the package then depends on an expat that has it (2.4 or later).
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 100.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, 8u << 20);
  }
  ~XmlReader() override {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  void* buffer(std::size_t count) override {
    if (failed_) return nullptr;
    const Charging charging(memory_);
    void* room = XML_GetBuffer(parser_, static_cast<int>(count));
    if (room == nullptr) failed_ = true;
    return room;
  }

  bool parseBuffer(std::size_t count, bool last) override {
    if (failed_) return false;
    const Charging charging(memory_);
    fed_ += count;
    // Nothing to hand over needs no buffer: expat asks for one only when there are bytes.
    const XML_Status status =
        count == 0 ? XML_Parse(parser_, nullptr, 0, last) : XML_ParseBuffer(parser_, static_cast<int>(count), last);
    failed_ = status != XML_STATUS_OK || !unfinishedTokenWithinLimit();
    return !failed_;
  }

  Failure fault() const override {
    if (!failed_) return {};
    const auto refused = [&](int status, unsigned long line, const std::string& where, const std::string& why) {
      return Failure{status, refusedAs(name_, "line " + std::to_string(line) + where + ": " + why)};
    };
    if (ranOut_) return refused(EXIT_NO_IMAGE, beyondLine_, "", "out of memory");
    if (!beyond_.empty()) return refused(EXIT_BAD_IMAGE, beyondLine_, "", beyond_);
    const unsigned long line = parser_ == nullptr ? 1 : XML_GetErrorLineNumber(parser_);
    if (parser_ == nullptr || XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY) {
      if (memory_.overLimit) return refused(EXIT_BAD_IMAGE, line, "", needsTooMuchMemory());
      return refused(EXIT_NO_IMAGE, line, "", "out of memory");
    }
    return refused(EXIT_BAD_IMAGE, line, ", column " + std::to_string(XML_GetErrorColumnNumber(parser_) + 1),
                   XML_ErrorString(XML_GetErrorCode(parser_)));
  }

 private:
  // Where collected text goes when its element closes.
  enum class Text { None, Description, HeaderName, HeaderVersion };

  // No exception may cross expat's frames: the reader's own strings (and the
  // sink's), on a machine out of memory, stop the parse instead.
  template <typename Step>
  static void guarded(void* data, Step step) {
    XmlReader& r = *static_cast<XmlReader*>(data);
    try {
      step(r);
    } catch (const std::bad_alloc&) {
      r.ranOut_ = true;
      r.beyondLine_ = XML_GetCurrentLineNumber(r.parser_);
      XML_StopParser(r.parser_, XML_FALSE);
    }
  }
  static void XMLCALL start(void* data, const XML_Char* element, const XML_Char** attributes) {
    guarded(data, [&](XmlReader& r) {
      if (r.withinLimits(r.depth_ + 1)) r.started(element, attributes);
    });
  }
  static void XMLCALL end(void* data, const XML_Char*) {
    guarded(data, [](XmlReader& r) {
      if (r.withinLimits(r.depth_)) r.closed();
    });
  }
  // Comments and processing instructions are looked at for their size alone.
  static void XMLCALL comment(void* data, const XML_Char*) {
    guarded(data, [](XmlReader& r) { r.withinLimits(r.depth_); });
  }
  static void XMLCALL instruction(void* data, const XML_Char*, const XML_Char*) {
    guarded(data, [](XmlReader& r) { r.withinLimits(r.depth_); });
  }

  // The parse stops at the first bound passed, with what to say about it.
  void stop(std::string why) {
    beyond_ = std::move(why);
    beyondLine_ = XML_GetCurrentLineNumber(parser_);
    XML_StopParser(parser_, XML_FALSE);
  }
  // The event in hand (a whole token) within the token limit, at a depth within its limit.
  bool withinLimits(int atDepth) {
    if (!beyond_.empty() || ranOut_) return false;
    if (std::size_t(XML_GetCurrentByteCount(parser_)) > LIST_TOKEN_LIMIT) {
      stop(tokenTooLong());
    } else if (atDepth > LIST_DEPTH_LIMIT) {
      stop(nestedTooDeep());
    }
    return beyond_.empty();
  }
  // After a piece is parsed: what expat still holds is the token it has not
  // seen the end of; past the limit it is refused before it grows further.
  bool unfinishedTokenWithinLimit() {
    const XML_Index at = XML_GetCurrentByteIndex(parser_);
    if (at < 0 || fed_ - std::uint64_t(at) <= LIST_TOKEN_LIMIT) return true;
    beyond_ = tokenTooLong();
    beyondLine_ = XML_GetCurrentLineNumber(parser_);
    return false;
  }
  static void XMLCALL text(void* data, const XML_Char* s, int length) {
    guarded(data, [&](XmlReader& r) {
      if (r.text_.size() <= TEXT_LIMIT) r.text_.append(s, std::size_t(length));
    });
  }

  void collect(Text into) {
    text_.clear();
    collecting_ = into;
    textDepth_ = depth_;
    XML_SetCharacterDataHandler(parser_, text);
  }

  void started(const char* element, const XML_Char** attributes) {
    ++depth_;
    if (element[0] == 'r' && std::strcmp(element, "rom") == 0) {
      rom(attributes);
    } else if (setDepth_ != 0) {
      if (depth_ == setDepth_ + 1 && std::strcmp(element, "description") == 0) {
        collect(Text::Description);
      } else if (std::strcmp(element, "chip") == 0 && attribute(attributes, "type") == "cpu") {
        sink_.cpu(attribute(attributes, "tag"), attribute(attributes, "name"));
      } else if (std::strcmp(element, "dataarea") == 0) {
        dataAreaDepth_ = depth_;
        dataArea_ = attribute(attributes, "name");
      }
    } else if (isSetElement(element)) {
      setDepth_ = depth_;
      sink_.beginSet();
      std::string name = softwareListDepth_ != 0 ? softwareList_ + ":" : std::string();
      name += attribute(attributes, "name");
      sink_.setName(name);
      if (const std::string_view parent = attribute(attributes, "cloneof"); !parent.empty()) sink_.setParent(parent);
      if (attribute(attributes, "isdevice") == "yes") sink_.setDevice();
    } else if (depth_ == 1 && std::strcmp(element, "mame") == 0) {
      sink_.header("MAME", attribute(attributes, "build"));
    } else if (depth_ == 1 && std::strcmp(element, "softwarelist") == 0) {
      softwareListDepth_ = depth_;
      softwareList_ = attribute(attributes, "name");
      sink_.header(softwareList_, "");
    } else if (depth_ == 2 && std::strcmp(element, "header") == 0) {
      headerDepth_ = depth_;
    } else if (headerDepth_ != 0 && depth_ == headerDepth_ + 1) {
      if (std::strcmp(element, "name") == 0) collect(Text::HeaderName);
      if (std::strcmp(element, "version") == 0) collect(Text::HeaderVersion);
    }
  }

  void closed() {
    if (collecting_ != Text::None && depth_ == textDepth_) {
      XML_SetCharacterDataHandler(parser_, nullptr);
      if (collecting_ == Text::Description) sink_.description(text_);
      if (collecting_ == Text::HeaderName) headerName_ = text_;
      if (collecting_ == Text::HeaderVersion) headerVersion_ = text_;
      collecting_ = Text::None;
    }
    if (depth_ == setDepth_) {
      setDepth_ = 0;
      sink_.endSet();
    }
    if (depth_ == headerDepth_) {
      headerDepth_ = 0;
      sink_.header(headerName_, headerVersion_);
    }
    if (depth_ == dataAreaDepth_) dataAreaDepth_ = 0;
    if (depth_ == softwareListDepth_) softwareListDepth_ = 0;
    --depth_;
  }

  void rom(const XML_Char** attributes) {
    ListRom r;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const char* n = a[0];
      if (std::strcmp(n, "size") == 0)
        r.size = a[1];
      else if (std::strcmp(n, "crc") == 0)
        r.crc = a[1];
      else if (std::strcmp(n, "sha1") == 0)
        r.sha1 = a[1];
      else if (std::strcmp(n, "md5") == 0)
        r.md5 = a[1];
      else if (std::strcmp(n, "status") == 0)
        r.status = a[1];
      else if (std::strcmp(n, "name") == 0)
        r.name = a[1];
      else if (std::strcmp(n, "region") == 0)
        r.region = a[1];
    }
    if (!sink_.wantsSize(r.size)) return;
    if (r.region.empty() && dataAreaDepth_ != 0) r.region = dataArea_;
    sink_.rom(r);
  }

  std::string name_;
  ListSink& sink_;
  ParserMemory memory_;
  XML_Parser parser_ = nullptr;
  bool failed_ = false;
  std::uint64_t fed_ = 0;  // bytes handed to expat so far
  // A bound the list went past: what to say after "line N: ", and N.
  std::string beyond_;
  unsigned long beyondLine_ = 0;
  bool ranOut_ = false;  // the reader's own memory ran out at beyondLine_
  int depth_ = 0;
  int setDepth_ = 0;  // 0: not inside a set
  int dataAreaDepth_ = 0;
  std::string dataArea_;
  int softwareListDepth_ = 0;
  std::string softwareList_;
  int headerDepth_ = 0;
  std::string headerName_;
  std::string headerVersion_;
  Text collecting_ = Text::None;
  int textDepth_ = 0;
  std::string text_;
};

}  // namespace

std::unique_ptr<ListParser> xmlListReader(const std::string& name, ListSink& sink, int, const ListTable&) {
  return std::make_unique<XmlReader>(name, sink);
}

// A byte-order mark, white space, then the "<" of a declaration, comment or element.
bool looksLikeXml(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && head[first] == '<';
}

}  // namespace prog48
