// The part of a TensorFlow.js graph model that the converter needs: the graph's nodes (name, op, inputs and
// attributes as they stand in model.json) and its constants, read from the weight shard as the manifest lays them
// out: float32 values stored as binary16 (kept as the words) or as float32, and int32 values.
// Anything else (several shards, another dtype or quantisation, a shard of the wrong length) throws TfjsError.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/json_value.h"

namespace fxtool {

struct TfjsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TfjsNode {
  std::string name, op;
  std::vector<std::string> inputs;  // node names, with ":k" for output k > 0 and "^" for control inputs
  JsonValue attr;                   // {"strides": {"list": {"i": [...]}}, "padding": {"s": base64}, ...}

  // Attribute readers; each throws TfjsError naming the node and attribute when it is missing or of another type.
  std::vector<int64_t> Ints(const std::string& key) const;
  std::vector<std::string> Strings(const std::string& key) const;  // a list of "s", base64 decoded
  std::string String(const std::string& key) const;                // "s", base64 decoded
  bool Bool(const std::string& key, bool absent) const;
  bool HasAttr(const std::string& key) const { return attr.Has(key); }
};

struct TfjsConstant {
  std::vector<int64_t> shape;
  enum class Type { kHalf, kFloat, kInt } type = Type::kFloat;
  std::vector<uint16_t> halves;  // kHalf: the binary16 words as stored
  std::vector<float> floats;     // kFloat
  std::vector<int32_t> ints;     // kInt
  size_t Count() const;
};

struct TfjsModel {
  std::vector<TfjsNode> nodes;  // in the file's order
  std::map<std::string, TfjsConstant> constants;
};

// model.json's text and the bytes of its one weight shard.
TfjsModel ReadTfjsModel(const std::string& json, const std::vector<uint8_t>& shard);

// The shard's file name as the manifest gives it (for the tool, which reads it beside model.json).
std::string TfjsShardPath(const std::string& json);

std::string Base64Decode(const std::string& text);

}  // namespace fxtool
