/*
 * A recursive-descent parser and the accessors of the tree it builds. Document reads one value and
 * then accepts nothing but white space; Value chooses a branch by the first character and calls
 * itself for members and items. The parsing methods share the cursor i_, which only moves forward
 * and supplies the byte offset in error messages. Numbers stay as text until Int or Number
 * converts them.
 */
#include "tools/json_value.h"

#include <cstdlib>

namespace fxtool {

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  JsonValue Document() {
    JsonValue v = Value(0);
    Space();
    if (i_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw JsonError("JSON at byte " + std::to_string(i_) + ": " + what);
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Skips white space even when c is not there, but consumes c only on a match. A failing Expect
  // therefore reports the position of the character found instead.
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }
  // Does not look at what follows the word: in "truex" the x is left for the caller, which rejects
  // it.
  void Word(const char* w) {
    for (; *w; ++w, ++i_) {
      if (i_ >= s_.size() || s_[i_] != *w) Fail("unknown word");
    }
  }

  JsonValue Value(int depth) {
    // Bounds the recursion, and so the stack that a deeply nested text can use. The outermost
    // value has depth 0, so depth 64 is the last accepted.
    if (depth > 64) Fail("nested too deeply");
    Space();
    if (i_ >= s_.size()) Fail("unexpected end");
    JsonValue v;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = JsonValue::Kind::kObject;
      ++i_;
      // The empty object is handled first because the loop insists on a member. For the same
      // reason a comma before the closing brace fails.
      if (Take('}')) return v;
      do {
        Space();
        if (i_ >= s_.size() || s_[i_] != '"') Fail("expected a member name");
        const std::string key = String();
        Expect(':');
        // When a name is repeated, the last value replaces the earlier ones.
        v.members[key] = Value(depth + 1);
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      v.kind = JsonValue::Kind::kArray;
      ++i_;
      if (Take(']')) return v;
      // After a comma another value must follow: in "[1,]" Value meets the bracket and fails with
      // "unexpected character".
      do v.items.push_back(Value(depth + 1));
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      v.text = String();
    } else if (c == 't' || c == 'f') {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = c == 't';
      Word(v.boolean ? "true" : "false");
    } else if (c == 'n') {
      // The kind is already kNull by default.
      Word("null");
    } else {
      v.kind = JsonValue::Kind::kNumber;
      const size_t start = i_;
      while (i_ < s_.size() && std::string("+-0123456789.eE").find(s_[i_]) != std::string::npos) ++i_;
      // Any character that starts no other kind of value ends up here too, with nothing collected.
      if (i_ == start) Fail("unexpected character");
      v.text = s_.substr(start, i_ - start);
    }
    return v;
  }

  // At the opening quote; returns the contents with escapes decoded (\u as UTF-8, surrogate pairs joined).
  std::string String() {
    // Steps over the opening quote, which both callers have checked.
    ++i_;
    std::string out;
    while (true) {
      if (i_ >= s_.size()) Fail("unterminated string");
      const char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Bytes outside escapes are copied unchanged, so UTF-8 in the input passes through.
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          Utf8(out, CodePoint());
          break;
        default:
          Fail("unknown escape");
      }
    }
  }
  unsigned Hex4() {
    if (i_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      const int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (d < 0) Fail("bad hex digit");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }
  unsigned CodePoint() {
    const unsigned hi = Hex4();
    // Only a high surrogate needs a second escape; other values are returned directly.
    if (hi < 0xD800 || hi > 0xDBFF) return hi;
    if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') Fail("lone surrogate");
    i_ += 2;
    const unsigned lo = Hex4();
    if (lo < 0xDC00 || lo > 0xDFFF) Fail("bad surrogate pair");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }
  // The lead byte tells the length and each following byte carries six bits: 0xE9 becomes 0xC3
  // 0xA9.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6), out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12), out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18), out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A reference, so the text must outlive the parser; ParseJson's temporary Parser is gone before
  // its argument can be.
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static because a reference to it is returned. A chain of lookups through a missing member thus
  // ends in a null value instead of failing on the way.
  static const JsonValue kNull;
  if (kind != Kind::kObject) return kNull;
  const auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

long long JsonValue::Int() const {
  if (kind != Kind::kNumber && kind != Kind::kString) throw JsonError("expected an integer");
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Anything strtoll leaves unread is an error, so "12.5" and "1e3" throw. Empty text needs its
  // own check, since end then already points at the terminator.
  if (text.empty() || *end != '\0') throw JsonError("'" + text + "' is not an integer");
  return v;
}

double JsonValue::Number() const {
  if (kind != Kind::kNumber && kind != Kind::kString) throw JsonError("expected a number");
  char* end = nullptr;
  // Accepts the forms strtod knows, so a string holding "NaN" converts as well.
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw JsonError("'" + text + "' is not a number");
  return v;
}

JsonValue ParseJson(const std::string& text) { return Parser(text).Document(); }

}  // namespace fxtool
