// A small JSON reader for the converter's inputs (a TensorFlow.js model.json): the whole text parsed at once into a
// tree of values. Numbers keep their text, so that int64 sizes and float attributes are read without loss.
// Malformed text throws JsonError with the byte offset.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fxtool {

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's contents (escapes decoded), or a number as written
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member `key`, or a null value when this is not an object or has no such member.
  const JsonValue& operator[](const std::string& key) const;
  bool Has(const std::string& key) const { return kind == Kind::kObject && members.count(key) > 0; }
  // A number or a string holding one (TensorFlow's JSON writes int64 as strings), as an integer; throws otherwise.
  long long Int() const;
  double Number() const;
};

JsonValue ParseJson(const std::string& text);

}  // namespace fxtool
