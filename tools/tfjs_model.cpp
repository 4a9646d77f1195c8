/*
 * Parses the JSON text into nodes and cuts the weight shard into typed constants. The manifest
 * entries are read without offsets: each constant starts where the previous one ended, so their
 * order and sizes decide which bytes belong to which name. Nodes keep their attributes as raw
 * JSON, and the readers on TfjsNode check and decode them when the converter asks.
 */
#include "tools/tfjs_model.h"

#include <cstring>

namespace fxtool {

namespace {

// The result refers into the parsed tree, so root must outlive its use.
const JsonValue& Manifest(const JsonValue& root) {
  const JsonValue& m = root["weightsManifest"];
  if (m.kind != JsonValue::Kind::kArray || m.items.size() != 1) throw TfjsError("expected one weight group");
  const JsonValue& paths = m.items[0]["paths"];
  if (paths.kind != JsonValue::Kind::kArray || paths.items.size() != 1) throw TfjsError("expected one weight shard");
  return m.items[0];
}

// Copying bytes avoids an alignment requirement: after three binary16 words, the next float32
// starts at offset 6.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the shard is little-endian, as every machine this tool runs on
  return v;
}

}  // namespace

std::vector<int64_t> TfjsNode::Ints(const std::string& key) const {
  const JsonValue& list = attr[key]["list"]["i"];
  // A present but empty list gives an empty vector, whereas an attribute without a list throws, so
  // callers test optional ones with HasAttr first.
  if (!attr[key]["list"].Has("i") && attr[key].Has("list")) return {};  // an empty list is written as {}
  if (list.kind != JsonValue::Kind::kArray) throw TfjsError("node '" + name + "': no integer list '" + key + "'");
  std::vector<int64_t> v;
  for (const JsonValue& i : list.items) v.push_back(i.Int());
  return v;
}

std::vector<std::string> TfjsNode::Strings(const std::string& key) const {
  if (!attr[key].Has("list")) throw TfjsError("node '" + name + "': no string list '" + key + "'");
  std::vector<std::string> v;
  for (const JsonValue& s : attr[key]["list"]["s"].items) v.push_back(Base64Decode(s.text));
  return v;
}

std::string TfjsNode::String(const std::string& key) const {
  const JsonValue& s = attr[key]["s"];
  if (s.kind != JsonValue::Kind::kString) throw TfjsError("node '" + name + "': no string '" + key + "'");
  return Base64Decode(s.text);
}

// The fallback applies only when the attribute is absent; one present with another kind of value
// throws.
bool TfjsNode::Bool(const std::string& key, bool absent) const {
  if (!attr.Has(key)) return absent;
  const JsonValue& b = attr[key]["b"];
  if (b.kind != JsonValue::Kind::kBool) throw TfjsError("node '" + name + "': '" + key + "' is not a boolean");
  return b.boolean;
}

// An empty shape is a scalar and counts 1; a zero dimension makes the count 0.
size_t TfjsConstant::Count() const {
  size_t n = 1;
  for (int64_t d : shape) n *= static_cast<size_t>(d);
  return n;
}

std::string TfjsShardPath(const std::string& json) {
  const JsonValue root = ParseJson(json);
  return Manifest(root)["paths"].items[0].text;
}

TfjsModel ReadTfjsModel(const std::string& json, const std::vector<uint8_t>& shard) {
  const JsonValue root = ParseJson(json);
  if (root["format"].text != "graph-model") throw TfjsError("not a TensorFlow.js graph model");
  TfjsModel model;
  for (const JsonValue& n : root["modelTopology"]["node"].items) {
    TfjsNode node;
    node.name = n["name"].text;
    node.op = n["op"].text;
    for (const JsonValue& i : n["input"].items) node.inputs.push_back(i.text);
    node.attr = n["attr"];
    if (node.name.empty() || node.op.empty()) throw TfjsError("a node without a name or op");
    model.nodes.push_back(std::move(node));
  }
  size_t offset = 0;
  for (const JsonValue& w : Manifest(root)["weights"].items) {
    const std::string& name = w["name"].text;
    TfjsConstant c;
    for (const JsonValue& d : w["shape"].items) {
      // Checked before Count, which casts the dimensions to size_t and would turn -1 into a huge
      // number.
      if (d.Int() < 0) throw TfjsError("constant '" + name + "' has a negative dimension");
      c.shape.push_back(d.Int());
    }
    const std::string& dtype = w["dtype"].text;
    const std::string& stored = w["quantization"]["dtype"].text;
    if (w.Has("quantization") && !(dtype == "float32" && stored == "float16")) {
      throw TfjsError("constant '" + name + "': quantisation other than float32 stored as float16");
    }
    const size_t count = c.Count();
    // The stored type decides the width: 2 bytes for binary16, 4 for float32 and int32. Other
    // dtypes are refused before any byte is read.
    const size_t width = stored == "float16" ? 2 : 4;
    if (dtype != "float32" && dtype != "int32") throw TfjsError("constant '" + name + "' of dtype '" + dtype + "'");
    if (offset + count * width > shard.size()) throw TfjsError("the weight shard is shorter than the manifest");
    const uint8_t* p = shard.data() + offset;
    if (stored == "float16") {
      c.type = TfjsConstant::Type::kHalf;
      for (size_t i = 0; i < count; ++i) c.halves.push_back(Load<uint16_t>(p + 2 * i));
    } else if (dtype == "float32") {
      c.type = TfjsConstant::Type::kFloat;
      for (size_t i = 0; i < count; ++i) c.floats.push_back(Load<float>(p + 4 * i));
    } else {
      c.type = TfjsConstant::Type::kInt;
      for (size_t i = 0; i < count; ++i) c.ints.push_back(Load<int32_t>(p + 4 * i));
    }
    offset += count * width;
    if (!model.constants.emplace(name, std::move(c)).second) throw TfjsError("constant '" + name + "' twice");
  }
  // Together with the check in the loop, this demands an exact fit: three binary16 words and two
  // int32 values need 6 + 8 = 14 bytes.
  if (offset != shard.size()) throw TfjsError("the weight shard is longer than the manifest");
  return model;
}

// Decoding stops at the first "=", and leftover bits that do not fill a byte are dropped, so
// unpadded text works too.
std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      throw TfjsError("bad base64 text '" + text + "'");
    // For "Um", the values 20 and 38 give 20 * 64 + 38 = 1318 with 12 bits pending; 1318 >> 4 is
    // 82, "R", and 4 bits wait for the next character. Bits already written stay above count, and
    // the 0xFF mask removes them.
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

}  // namespace fxtool
