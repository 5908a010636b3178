// clrmamepro's own text datafiles, which no packaged library reads:
//   clrmamepro ( name "Some list" version 20240101 )
//   game ( name ddragon2 cloneof ddr description "..." rom ( name a.bin size 2048 crc 1a2b3c4d sha1 ... ) )
// A block is a name and "( ... )" holding pairs of a key and a value (a word,
// a quoted string, or a block). The reader takes the bytes as they come, with
// the XML shape's refusals: a fault's line and column, bounded tokens and
// nesting, and nothing loaded that the file names.
#include <string>
#include <vector>

#include "dump/list_limits.h"
#include "dump/rom_list_shapes.h"
#include "system/exit_status.h"

namespace prog48 {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

class DatReader final : public ListParser {
 public:
  DatReader(const std::string& name, ListSink& sink) : name_(name), sink_(sink) {}

  void* buffer(std::size_t count) override {
    room_.resize(count);
    return room_.data();
  }

  bool parseBuffer(std::size_t count, bool last) override {
    for (std::size_t i = 0; i < count && fault_.empty(); ++i) take(room_[i]);
    if (last && fault_.empty()) ended();
    return fault_.empty();
  }

  Failure fault() const override {
    if (fault_.empty()) return {};
    return {EXIT_BAD_IMAGE, fault_};
  }

 private:
  // What a block is, by its name and where it stands.
  enum class Kind { Header, Set, Rom, Other };
  struct Block {
    Kind kind;
    std::size_t line;
  };
  enum class Lexing { Between, Word, Quoted };

  void fail(std::size_t line, std::size_t column, const std::string& why) {
    if (fault_.empty())
      fault_ = refusedAs(name_, "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why);
  }

  void take(char c) {
    if (lexing_ == Lexing::Quoted) {
      if (c == '"') {
        lexing_ = Lexing::Between;
        token(true);
      } else {
        append(c);
      }
    } else if (lexing_ == Lexing::Word && !isSpace(c) && c != '(' && c != ')' && c != '"') {
      append(c);
    } else {
      if (lexing_ == Lexing::Word) {
        lexing_ = Lexing::Between;
        token(false);
      }
      if (!isSpace(c)) {
        tokenLine_ = line_;
        tokenColumn_ = column_;
        if (c == '(') {
          open();
        } else if (c == ')') {
          close();
        } else {
          text_.clear();
          lexing_ = c == '"' ? Lexing::Quoted : Lexing::Word;
          if (c != '"') text_.push_back(c);
        }
      }
    }
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }

  void append(char c) {
    if (text_.size() >= LIST_TOKEN_LIMIT) {
      fail(tokenLine_, tokenColumn_, tokenTooLong());
      return;
    }
    text_.push_back(c);
  }

  // A word or a quoted string: a key, or the value of the key before it.
  void token(bool quoted) {
    if (!haveKey_) {
      if (quoted) return fail(tokenLine_, tokenColumn_, "a quoted string where a name was expected");
      key_ = text_;
      keyLine_ = tokenLine_;
      keyColumn_ = tokenColumn_;
      haveKey_ = true;
      return;
    }
    haveKey_ = false;
    if (blocks_.empty()) return fail(keyLine_, keyColumn_, "\"" + key_ + "\" is not followed by \"(\"");
    field(blocks_.back().kind, key_, text_);
  }

  void field(Kind kind, const std::string& key, const std::string& value) {
    if (kind == Kind::Header) {
      if (key == "name") headerName_ = value;
      if (key == "version") headerVersion_ = value;
    } else if (kind == Kind::Set) {
      if (key == "name") sink_.setName(value);
      if (key == "description") sink_.description(value);
      if (key == "cloneof") sink_.setParent(value);
    } else if (kind == Kind::Rom) {
      if (key == "name") romName_ = value;
      if (key == "size") romSize_ = value;
      if (key == "crc") romCrc_ = value;
      if (key == "md5") romMd5_ = value;
      if (key == "sha1") romSha1_ = value;
      if (key == "flags" || key == "status") romStatus_ = value;
    }
  }

  void open() {
    if (!haveKey_) return fail(tokenLine_, tokenColumn_, "\"(\" without a name before it");
    haveKey_ = false;
    if (blocks_.size() >= std::size_t(LIST_DEPTH_LIMIT))
      return fail(tokenLine_, tokenColumn_,
                  "blocks nested more than " + std::to_string(LIST_DEPTH_LIMIT) + " deep, deeper than any ROM list's");
    Kind kind = Kind::Other;
    if (blocks_.empty()) {
      if (key_ == "clrmamepro") kind = Kind::Header;
      if (key_ == "game" || key_ == "machine" || key_ == "resource") kind = Kind::Set;
    } else if (blocks_.back().kind == Kind::Set && key_ == "rom") {
      kind = Kind::Rom;
      romName_.clear(), romSize_.clear(), romCrc_.clear(), romMd5_.clear(), romSha1_.clear(), romStatus_.clear();
    }
    if (kind == Kind::Set) sink_.beginSet();
    blocks_.push_back({kind, keyLine_});
  }

  void close() {
    if (blocks_.empty()) return fail(tokenLine_, tokenColumn_, "\")\" with no block open");
    haveKey_ = false;  // a key without a value (a bare flag) says nothing read here
    const Kind kind = blocks_.back().kind;
    blocks_.pop_back();
    if (kind == Kind::Header) sink_.header(headerName_, headerVersion_);
    if (kind == Kind::Set) sink_.endSet();
    if (kind == Kind::Rom && sink_.wantsSize(romSize_))
      sink_.rom({romName_, romSize_, romCrc_, romMd5_, romSha1_, romStatus_, {}});
  }

  void ended() {
    if (lexing_ == Lexing::Quoted) return fail(tokenLine_, tokenColumn_, "a quoted string is not closed");
    if (lexing_ == Lexing::Word) {
      lexing_ = Lexing::Between;
      token(false);
      if (!fault_.empty()) return;
    }
    if (!blocks_.empty())
      return fail(line_, column_,
                  "the list ends inside the block opened on line " + std::to_string(blocks_.back().line) +
                      " (a \")\" is missing)");
    if (haveKey_) return fail(keyLine_, keyColumn_, "\"" + key_ + "\" is not followed by \"(\"");
  }

  std::string name_;
  ListSink& sink_;
  std::vector<char> room_;
  std::string fault_;
  std::size_t line_ = 1, column_ = 1;
  std::size_t tokenLine_ = 1, tokenColumn_ = 1;
  Lexing lexing_ = Lexing::Between;
  std::string text_;
  bool haveKey_ = false;
  std::string key_;
  std::size_t keyLine_ = 1, keyColumn_ = 1;
  std::vector<Block> blocks_;
  std::string headerName_, headerVersion_;
  std::string romName_, romSize_, romCrc_, romMd5_, romSha1_, romStatus_;
};

}  // namespace

std::unique_ptr<ListParser> datListReader(const std::string& name, ListSink& sink, int, const ListTable&) {
  return std::make_unique<DatReader>(name, sink);
}

// The first word is one of the blocks such a file begins with, then "(".
bool looksLikeDat(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t at = 0;
  while (at < head.size() && isSpace(head[at])) ++at;
  std::size_t end = at;
  while (end < head.size() && !isSpace(head[end]) && head[end] != '(') ++end;
  const std::string_view word = head.substr(at, end - at);
  if (word != "clrmamepro" && word != "game" && word != "machine" && word != "resource") return false;
  while (end < head.size() && isSpace(head[end])) ++end;
  return end < head.size() && head[end] == '(';
}

}  // namespace prog48
