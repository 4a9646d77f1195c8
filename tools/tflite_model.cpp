/*
 * Decodes a TFLite flatbuffer into plain vectors and structs, addressing table fields by their
 * schema numbers. The operator codes and the buffer list are fetched first, because operators
 * refer to codes by index and tensors refer to buffers by index. Tensors and operators keep their
 * file order, since the stored indices depend on it. A final pass checks the tensor indices used
 * by operators and by the graph's inputs and outputs, which lets the converter index the tensor
 * list after ruling out negatives.
 */
#include "tools/tflite_model.h"

#include <stdexcept>

#include "tools/flatbuffer_view.h"

namespace fxtool {

namespace {

// BuiltinOptions union tags.
enum : int32_t {
  kConv2dOptions = 1,
  kDepthwiseConv2dOptions = 2,
  kPool2dOptions = 5,
  kConcatenationOptions = 10,
  kAddOptions = 11,
  kResizeBilinearOptions = 15,
  kMulOptions = 21,
  kReducerOptions = 27,
};

std::vector<int32_t> Ints(const FbVector& v) {
  std::vector<int32_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<int32_t>(v.Int(i));
  return out;
}

// FlatBuffers writers normally leave out a field equal to its schema default, so the value for an
// absent field has to match that default: 1 for dilations, 0 for strides.
int32_t I32(const FbTable& t, int field, int32_t absent) { return static_cast<int32_t>(t.Int(field, 4, absent)); }
int32_t I8(const FbTable& t, int field) { return static_cast<int32_t>(t.Int(field, 1, 0)); }
bool Bool(const FbTable& t, int field) { return t.Uint(field, 1, 0) != 0; }

// Field numbers differ between option tables, so the union tag must pick the layout: the
// activation is field 3 for a convolution, 4 for a depthwise one and 5 for a pool.
TfOptions ReadOptions(int32_t type, const FbTable& t) {
  TfOptions o;
  switch (type) {
    case kConv2dOptions:
      // An absent stride becomes 0 rather than the struct's default of 1, and the converter's
      // CheckWindow then rejects it.
      o.padding = I8(t, 0), o.strideW = I32(t, 1, 0), o.strideH = I32(t, 2, 0), o.activation = I8(t, 3);
      o.dilationW = I32(t, 4, 1), o.dilationH = I32(t, 5, 1);
      break;
    case kDepthwiseConv2dOptions:
      o.padding = I8(t, 0), o.strideW = I32(t, 1, 0), o.strideH = I32(t, 2, 0), o.depthMultiplier = I32(t, 3, 0);
      o.activation = I8(t, 4), o.dilationW = I32(t, 5, 1), o.dilationH = I32(t, 6, 1);
      break;
    case kPool2dOptions:
      o.padding = I8(t, 0), o.strideW = I32(t, 1, 0), o.strideH = I32(t, 2, 0);
      o.filterW = I32(t, 3, 0), o.filterH = I32(t, 4, 0), o.activation = I8(t, 5);
      break;
    case kConcatenationOptions:
      o.axis = I32(t, 0, 0), o.activation = I8(t, 1);
      break;
    case kAddOptions:
    case kMulOptions:
      o.activation = I8(t, 0);
      break;
    case kResizeBilinearOptions:
      o.alignCorners = Bool(t, 2), o.halfPixelCenters = Bool(t, 3);
      break;
    case kReducerOptions:
      o.keepDims = Bool(t, 0);
      break;
    // Other option types are not an error here; the operator keeps the TfOptions defaults.
    default:
      break;
  }
  return o;
}

// Model fields: 1 operator_codes, 2 subgraphs, 4 buffers. OperatorCode: 0 deprecated_builtin_code (int8),
// 1 custom_code, 3 builtin_code (int32); the real code is the larger of the two.
struct OpCode {
  int32_t builtin;
  std::string custom;
};

std::vector<OpCode> ReadOpCodes(const FbTable& model) {
  const FbVector codes = model.Vector(1, 4);
  std::vector<OpCode> out;
  for (size_t i = 0; i < codes.size(); ++i) {
    const FbTable c = codes.Table(i);
    // The old field is a signed byte and cannot hold codes above 127. A file that sets just the
    // old field to 3 gives max(3, 0) = 3, CONV_2D.
    const int32_t deprecated = static_cast<int32_t>(c.Int(0, 1, 0));
    const int32_t builtin = I32(c, 3, 0);
    out.push_back({deprecated > builtin ? deprecated : builtin, c.String(1)});
  }
  return out;
}

// Buffer: 0 data, 1 offset, 2 size (data stored outside the flatbuffer, which these files do not use).
std::vector<uint8_t> ReadBuffer(const FbTable& buffer) {
  if (buffer.Uint(1, 8, 0) != 0) throw std::runtime_error("buffer stored outside the flatbuffer is not supported");
  const FbBytes bytes = buffer.Vector(0).Bytes();
  // Copies the bytes, so the resulting model does not depend on the file's memory.
  return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

// Tensor: 0 shape, 1 type, 2 buffer, 3 name.
TfTensor ReadTensor(const FbTable& t, const FbVector& buffers) {
  TfTensor out;
  out.shape = Ints(t.Vector(0, 4));
  out.type = static_cast<int32_t>(t.Int(1, 1, 0));
  out.name = t.String(3);
  const uint64_t buffer = t.Uint(2, 4, 0);
  // Index 0 is exempt because it stands for a tensor without data, even when the buffer list is
  // empty. Such a tensor keeps empty data, which is how the converter tells activations from
  // constants.
  if (buffer >= buffers.size() && buffer != 0) throw std::runtime_error("tensor '" + out.name + "': no such buffer");
  if (buffer != 0) out.data = ReadBuffer(buffers.Table(buffer));
  return out;
}

// Operator: 0 opcode_index, 1 inputs, 2 outputs, 3 builtin_options_type, 4 builtin_options, 5 custom_options.
TfOperator ReadOperator(const FbTable& op, const std::vector<OpCode>& codes) {
  TfOperator out;
  const uint64_t code = op.Uint(0, 4, 0);
  // Needed before the lookup below, as indexing a vector does not check its range.
  if (code >= codes.size()) throw std::runtime_error("operator with an unknown opcode index");
  out.builtin = codes[code].builtin;
  out.custom = codes[code].custom;
  out.inputs = Ints(op.Vector(1, 4));
  out.outputs = Ints(op.Vector(2, 4));
  out.optionsType = static_cast<int32_t>(op.Uint(3, 1, 0));
  out.options = ReadOptions(out.optionsType, op.Table(4));
  const FbBytes custom = op.Vector(5).Bytes();
  // Kept as raw bytes, because their layout depends on the custom operator; the converter decodes
  // them.
  out.customOptions.assign(custom.data, custom.data + custom.size);
  return out;
}

}  // namespace

TfModel ReadTfModel(const std::vector<uint8_t>& file) {
  const FbBytes buf{file.data(), file.size()};
  // The identifier occupies bytes 4 to 7, so the length test has to come first to keep the
  // comparison inside the file.
  if (file.size() < 8 || std::string(reinterpret_cast<const char*>(file.data()) + 4, 4) != "TFL3") {
    throw std::runtime_error("not a TFLite model (no TFL3 identifier)");
  }
  const FbTable model = FbRoot(buf);
  const FbVector subgraphs = model.Vector(2, 4);
  if (subgraphs.size() != 1) throw std::runtime_error("expected exactly one subgraph");
  const FbTable graph = subgraphs.Table(0);
  const FbVector buffers = model.Vector(4, 4);
  const std::vector<OpCode> codes = ReadOpCodes(model);

  TfModel out;
  const FbVector tensors = graph.Vector(0, 4);
  for (size_t i = 0; i < tensors.size(); ++i) out.tensors.push_back(ReadTensor(tensors.Table(i), buffers));
  out.inputs = Ints(graph.Vector(1, 4));
  out.outputs = Ints(graph.Vector(2, 4));
  const FbVector ops = graph.Vector(3, 4);
  for (size_t i = 0; i < ops.size(); ++i) out.operators.push_back(ReadOperator(ops.Table(i), codes));

  const auto check = [&](int32_t t) {
    // -1 passes because it marks an omitted optional input. It is let through for outputs as well,
    // so users of the model must handle it there.
    if (t < -1 || t >= static_cast<int32_t>(out.tensors.size())) throw std::runtime_error("tensor index out of range");
  };
  for (const TfOperator& op : out.operators) {
    for (int32_t t : op.inputs) check(t);
    for (int32_t t : op.outputs) check(t);
  }
  for (int32_t t : out.inputs) check(t);
  for (int32_t t : out.outputs) check(t);
  return out;
}

std::string TfBuiltinName(int32_t builtin) {
  switch (builtin) {
    case kTfAdd:
      return "ADD";
    case kTfAveragePool2d:
      return "AVERAGE_POOL_2D";
    case kTfConcatenation:
      return "CONCATENATION";
    case kTfConv2d:
      return "CONV_2D";
    case kTfDepthwiseConv2d:
      return "DEPTHWISE_CONV_2D";
    case kTfDequantize:
      return "DEQUANTIZE";
    case kTfLogistic:
      return "LOGISTIC";
    case kTfMaxPool2d:
      return "MAX_POOL_2D";
    case kTfMul:
      return "MUL";
    case kTfRelu:
      return "RELU";
    case kTfRelu6:
      return "RELU6";
    case kTfReshape:
      return "RESHAPE";
    case kTfResizeBilinear:
      return "RESIZE_BILINEAR";
    case kTfCustom:
      return "CUSTOM";
    case kTfPad:
      return "PAD";
    case kTfMean:
      return "MEAN";
    case kTfHardSwish:
      return "HARD_SWISH";
    default:
      // An unlisted code still gives a usable message, for example "builtin 99".
      return "builtin " + std::to_string(builtin);
  }
}

}  // namespace fxtool
