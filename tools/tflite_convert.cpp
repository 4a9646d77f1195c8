/*
 * Makes one pass over the operators in file order, checking each against what the node tables can
 * express and appending a node and its output tensor. Convert sets the current operator and error
 * prefix, then picks a handler; the handler resolves its inputs, validates shapes and options,
 * fills the node's parameters and ends in Emit. A map from file tensors to table tensors links the
 * steps, so a tensor must be produced before it is read. Float16 constants take another path:
 * DEQUANTIZE is merely recorded, and the weighted operators later copy the constant it reads. A
 * failed check throws, so no partial tables are returned.
 */
#include "tools/tflite_convert.h"

#include <climits>
#include <map>

namespace fxtool {

namespace {

using fxnn::NodeDef;
using fxnn::TensorDef;

std::string ShapeText(const std::vector<int32_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) s += (i ? "," : "") + std::to_string(shape[i]);
  return s + "]";
}

// TfLitePadding, the enum inside the transposed convolution's custom options (not the schema's Padding).
enum : int32_t { kTfLitePaddingSame = 1, kTfLitePaddingValid = 2 };

// Meant for a single Run, since the tables and maps are filled in place and never cleared. It
// keeps a reference to the model and a pointer to the current operator, so the model must outlive
// it.
class Converter {
 public:
  explicit Converter(const TfModel& model) : m_(model) {}
  ModelTables Run();

 private:
  void Convert(size_t index, const TfOperator& op);
  void Conv(int32_t op);
  void TransposedConv();
  void Unary(int32_t op);
  void Binary(int32_t op);
  void Mean();
  void Pool(int32_t op);
  void Resize();
  void Pad();
  void Reshape();
  void Concat();

  [[noreturn]] void Fail(const std::string& what) const { throw ConvertError(where_ + ": " + what); }
  // Rejects negative indices only; the upper bound rests on the range check at the end of
  // ReadTfModel, so a TfModel built another way must meet the same bound.
  const TfTensor& Tf(int32_t tensor) const {
    if (tensor < 0) Fail("an operand the operator needs is omitted");
    return m_.tensors[static_cast<size_t>(tensor)];
  }
  // Handles an omitted tensor itself, because going through Tf would throw its own message in
  // place of the one being built.
  std::string Name(int32_t tensor) const { return tensor < 0 ? "(none)" : "'" + Tf(tensor).name + "'"; }
  TensorDef Shape(int32_t tfTensor) const;
  int32_t In(size_t input) const;  // our index of the operator's activation input
  // The reference points into out_.tensors, which Emit grows, so handlers must finish with it
  // before they call Emit.
  const TensorDef& Def(int32_t ours) const { return out_.tensors[static_cast<size_t>(ours)]; }
  void ExpectInputs(size_t count) const;
  void CheckWindow(int32_t strideW, int32_t strideH, int32_t kernelW, int32_t kernelH) const;
  std::vector<int32_t> ConstInts(int32_t tfTensor) const;
  int32_t AppendHalf(int32_t tfTensor, const std::vector<int32_t>& shape, const char* what);
  void AppendWeights(NodeDef& n, const std::vector<int32_t>& weightShape, int32_t cout);
  int32_t Act(int32_t tfActivation) const;
  int32_t Padding(int32_t tfPadding) const;
  NodeDef Node(int32_t op, int32_t in0, int32_t in1 = -1) const;
  void Emit(NodeDef node);

  const TfModel& m_;
  ModelTables out_;
  // Holds the model input and whatever Emit has written, never constants, so a hit in this map
  // means the tensor exists at run time.
  std::map<int32_t, int32_t> ours_;     // TFLite activation tensor -> our tensor
  std::map<int32_t, int32_t> dequant_;  // DEQUANTIZE output -> the float16 constant it reads
  const TfOperator* op_ = nullptr;
  std::string where_;  // "operator 12 (CONV_2D)", prefix of every message
};

ModelTables Converter::Run() {
  where_ = "model";
  // ModelTables has a single input index and an array of two output indices, which these limits
  // match.
  if (m_.inputs.size() != 1) Fail("expected exactly one input");
  if (m_.outputs.empty() || m_.outputs.size() > 2) Fail("expected one or two outputs");
  if (Tf(m_.inputs[0]).type != kTfFloat32) Fail("the input is not float32");
  // The input must be registered before the first operator is converted: it takes index 0, and the
  // first handler already looks it up through In.
  out_.tensors.push_back(Shape(m_.inputs[0]));
  ours_[m_.inputs[0]] = 0;
  for (size_t i = 0; i < m_.operators.size(); ++i) Convert(i, m_.operators[i]);
  // Resets the prefix, so that a bad model output is not blamed on the last operator converted.
  where_ = "model";
  out_.outputCount = static_cast<int32_t>(m_.outputs.size());
  for (size_t i = 0; i < m_.outputs.size(); ++i) {
    // A model output that is a constant or a DEQUANTIZE result is not in the map and ends up here
    // as an error.
    const auto it = ours_.find(m_.outputs[i]);
    if (it == ours_.end()) Fail("output " + Name(m_.outputs[i]) + " is not produced by any operator");
    out_.outputs[i] = it->second;
  }
  return out_;
}

void Converter::Convert(size_t index, const TfOperator& op) {
  op_ = &op;
  where_ =
      "operator " + std::to_string(index) + " (" + (op.custom.empty() ? TfBuiltinName(op.builtin) : op.custom) + ")";
  // After this check handlers may use op_->outputs[0] without testing it again.
  if (op.outputs.size() != 1 || op.outputs[0] < 0) Fail("expected exactly one output");
  // Handled ahead of the dispatch because it yields no node and no tensor. Its output is tied to
  // the constant behind it for AppendHalf to find, so the DEQUANTIZE must come before the operator
  // that uses the weights.
  if (op.builtin == kTfDequantize) {
    ExpectInputs(1);
    const TfTensor& src = Tf(op.inputs[0]);
    if (src.type != kTfFloat16 || src.data.empty()) Fail("dequantizes something other than a float16 constant");
    dequant_[op.outputs[0]] = op.inputs[0];
    return;
  }
  if (Tf(op.outputs[0]).type != kTfFloat32) Fail("output " + Name(op.outputs[0]) + " is not float32");
  switch (op.builtin) {
    case kTfConv2d:
      return Conv(fxnn::kConv);
    case kTfDepthwiseConv2d:
      return Conv(fxnn::kDwConv);
    case kTfHardSwish:
      return Unary(fxnn::kHardSwish);
    case kTfRelu:
      return Unary(fxnn::kRelu);
    case kTfRelu6:
      return Unary(fxnn::kRelu6);
    case kTfLogistic:
      return Unary(fxnn::kSigmoid);
    case kTfAdd:
      return Binary(fxnn::kAdd);
    case kTfMul:
      return Binary(fxnn::kMul);
    case kTfMean:
      return Mean();
    case kTfAveragePool2d:
      return Pool(fxnn::kAvgPool);
    case kTfMaxPool2d:
      return Pool(fxnn::kMaxPool);
    case kTfResizeBilinear:
      return Resize();
    case kTfPad:
      return Pad();
    case kTfReshape:
      return Reshape();
    case kTfConcatenation:
      return Concat();
    case kTfCustom:
      if (op.custom == "Convolution2DTransposeBias") return TransposedConv();
      // Fail does not return, so an unknown custom operator cannot fall through into the default
      // case.
      Fail("custom operator '" + op.custom + "' is not supported");
    default:
      Fail("operator is not supported");
  }
}

// Weights [Cout][kH][kW][Cin] (Conv) or [1][kH][kW][C] (DwConv), bias [Cout]; both float16 behind DEQUANTIZE.
void Converter::Conv(int32_t op) {
  ExpectInputs(3);
  const TfOptions& o = op_->options;
  if (o.dilationW != 1 || o.dilationH != 1) Fail("dilated convolution is not supported");
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const std::vector<int32_t>& w = Tf(op_->inputs[1]).shape;
  if (op == fxnn::kDwConv && (o.depthMultiplier != 1 || Def(in).c != out.c)) Fail("channel multiplier other than 1");
  // A convolution from 16 to 32 channels with a 3 x 3 kernel needs weights [32,3,3,16]; a
  // depthwise one on 32 channels needs [1,3,3,32].
  const bool fits =
      w.size() == 4 && (op == fxnn::kConv ? w[0] == out.c && w[3] == Def(in).c : w[0] == 1 && w[3] == out.c);
  if (!fits) Fail("weights " + ShapeText(w) + " do not fit the input and output channels");
  // Tests the strides alone, with 1 standing in for the window; the kernel size is taken from the
  // weight shape in AppendWeights.
  CheckWindow(o.strideW, o.strideH, 1, 1);
  NodeDef n = Node(op, in);
  n.args[fxnn::kStrideW] = o.strideW, n.args[fxnn::kStrideH] = o.strideH;
  n.args[fxnn::kPadding] = Padding(o.padding), n.args[fxnn::kAct] = Act(o.activation);
  AppendWeights(n, w, out.c);
  Emit(n);
}

// The segmentation models' custom 2 x 2 stride 2 transposed convolution: weights [Cout][kH][kW][Cin], bias [Cout],
// options the C struct TfLiteTransposeConvParams {padding, stride_width, stride_height}.
void Converter::TransposedConv() {
  ExpectInputs(3);
  const std::vector<uint8_t>& c = op_->customOptions;
  // Three 4-byte words make 12 bytes; anything after them is ignored.
  if (c.size() < 12) Fail("custom options shorter than padding and two strides");
  // Assembles a little-endian word byte by byte, which needs no alignment and does not depend on
  // the host's byte order. The top byte is widened to unsigned first, so shifting it by 24 cannot
  // run into the sign bit of an int.
  const auto word = [&](size_t i) {
    return static_cast<int32_t>(c[4 * i] | c[4 * i + 1] << 8 | c[4 * i + 2] << 16 |
                                static_cast<uint32_t>(c[4 * i + 3]) << 24);
  };
  // Must not go through Padding(): there 1 means valid, while in this struct 1 means same.
  const int32_t padding = word(0);
  if (padding != kTfLitePaddingSame && padding != kTfLitePaddingValid)
    Fail("unknown padding " + std::to_string(padding));
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const std::vector<int32_t>& w = Tf(op_->inputs[1]).shape;
  if (w.size() != 4 || w[0] != out.c || w[3] != Def(in).c) Fail("weights " + ShapeText(w) + " do not fit the tensors");
  CheckWindow(word(1), word(2), w[2], w[1]);
  NodeDef n = Node(fxnn::kTConv, in);
  n.args[fxnn::kStrideW] = word(1), n.args[fxnn::kStrideH] = word(2);
  n.args[fxnn::kPadding] = padding == kTfLitePaddingSame ? fxnn::kSame : fxnn::kValid;
  AppendWeights(n, w, out.c);
  Emit(n);
}

void Converter::Unary(int32_t op) {
  ExpectInputs(1);
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const TensorDef& i = Def(in);
  // Batch needs no comparison, as Shape has already required it to be 1.
  if (i.h != out.h || i.w != out.w || i.c != out.c) Fail("output shape differs from the input's");
  Emit(Node(op, in));
}

// Element-wise with one side optionally 1 x 1 x 1 x c, broadcast over the pixels.
void Converter::Binary(int32_t op) {
  ExpectInputs(2);
  // Both operands must be activations; In throws for a constant one.
  const int32_t a = In(0), b = In(1);
  const TensorDef out = Shape(op_->outputs[0]);
  for (int32_t t : {a, b}) {
    const TensorDef& d = Def(t);
    const bool same = d.h == out.h && d.w == out.w && d.c == out.c;
    // For a 28 x 28 x 32 output an operand of 1 x 1 x 32 passes, while 28 x 28 x 1 fails because
    // its channel count differs.
    const bool broadcast = d.h == 1 && d.w == 1 && d.c == out.c;
    if (!same && !broadcast) Fail("operand shape neither matches the output nor broadcasts per channel");
  }
  NodeDef n = Node(op, a, b);
  n.args[fxnn::kAct] = Act(op_->options.activation);
  Emit(n);
}

// MEAN over height and width only; its parameters stay 0.
void Converter::Mean() {
  ExpectInputs(2);
  const std::vector<int32_t> axes = ConstInts(op_->inputs[1]);
  // The axes are compared as the file's own numbers, which mean height and width only for a 4-d
  // input, hence the rank test below. Negative forms such as -3 and -2 are rejected.
  const bool spatial = axes.size() == 2 && ((axes[0] == 1 && axes[1] == 2) || (axes[0] == 2 && axes[1] == 1));
  if (!spatial || Tf(op_->inputs[0]).shape.size() != 4) Fail("mean over axes other than height and width");
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  // Both ways of writing the result pass: [1,1,1,c] directly and [1,c] because Shape right-aligns
  // it, so keepDims need not be consulted.
  if (out.h != 1 || out.w != 1 || out.c != Def(in).c) Fail("output is not 1 x 1 x 1 x c");
  Emit(Node(fxnn::kMean, in));
}

// A pool whose window is the whole input, with a 1 x 1 output, is a Mean; it keeps the pool's parameters.
void Converter::Pool(int32_t op) {
  ExpectInputs(1);
  const TfOptions& o = op_->options;
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const TensorDef& i = Def(in);
  if (out.c != i.c) Fail("pooling changes the channel count");
  CheckWindow(o.strideW, o.strideH, o.filterW, o.filterH);
  // A 7 x 7 average over a 7 x 7 input with a 1 x 1 output becomes kMean. Max pooling keeps its
  // own operator even when its window covers the input.
  const bool whole = op == fxnn::kAvgPool && o.filterH == i.h && o.filterW == i.w && out.h == 1 && out.w == 1;
  NodeDef n = Node(whole ? fxnn::kMean : op, in);
  n.args[fxnn::kStrideW] = o.strideW, n.args[fxnn::kStrideH] = o.strideH;
  n.args[fxnn::kPadding] = Padding(o.padding), n.args[fxnn::kAct] = Act(o.activation);
  n.args[fxnn::kKernelH] = o.filterH, n.args[fxnn::kKernelW] = o.filterW;
  if (whole && n.args[fxnn::kAct] != fxnn::kActNone) Fail("whole-input average with a fused activation");
  Emit(n);
}

void Converter::Resize() {
  ExpectInputs(2);
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const std::vector<int32_t> size = ConstInts(op_->inputs[1]);
  // The size tensor holds height first, then width.
  if (size.size() != 2 || size[0] != out.h || size[1] != out.w) Fail("size tensor disagrees with the output shape");
  if (out.c != Def(in).c) Fail("resize changes the channel count");
  NodeDef n = Node(fxnn::kResize, in);
  n.args[fxnn::kAlignCorners] = op_->options.alignCorners ? 1 : 0;
  n.args[fxnn::kHalfPixel] = op_->options.halfPixelCenters ? 1 : 0;
  Emit(n);
}

// Zero padding with the amounts of a constant [4][2] paddings tensor; the batch is never padded.
void Converter::Pad() {
  ExpectInputs(2);
  const std::vector<int32_t> p = ConstInts(op_->inputs[1]);
  // The eight values are before/after pairs for batch, height, width and channels. With {0,0, 0,1,
  // 0,1, 0,0} a 112 x 112 input must give a 113 x 113 output, padded at the bottom and right.
  if (p.size() != 8 || Tf(op_->inputs[0]).shape.size() != 4) Fail("paddings are not a [4][2] tensor of a 4-d input");
  for (int32_t v : p) {
    if (v < 0) Fail("negative padding");
  }
  if (p[0] != 0 || p[1] != 0) Fail("pads the batch");
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const TensorDef& i = Def(in);
  if (out.h != i.h + p[2] + p[3] || out.w != i.w + p[4] + p[5] || out.c != i.c + p[6] + p[7]) {
    Fail("output shape disagrees with the paddings");
  }
  NodeDef n = Node(fxnn::kPad, in);
  n.args[fxnn::kPadTop] = p[2], n.args[fxnn::kPadBottom] = p[3];
  n.args[fxnn::kPadLeft] = p[4], n.args[fxnn::kPadRight] = p[5];
  n.args[fxnn::kPadChanBefore] = p[6], n.args[fxnn::kPadChanAfter] = p[7];
  Emit(n);
}

void Converter::Reshape() {
  // The shape input is accepted but not read; the output tensor's own shape decides.
  if (op_->inputs.empty() || op_->inputs.size() > 2) Fail("expected the data input and at most a shape input");
  const int32_t in = In(0);
  const TensorDef out = Shape(op_->outputs[0]);
  const TensorDef& i = Def(in);
  // Widened to 64 bits before multiplying, as a product of int32 dimensions can exceed int32.
  if (int64_t{i.h} * i.w * i.c != int64_t{out.h} * out.w * out.c) Fail("reshape changes the element count");
  Emit(Node(fxnn::kReshape, in));
}

// Two inputs joined either along the last axis (interleaved per pixel: our axis 3) or along an axis before which
// every dimension is 1, which appends the second input's elements after the first's (the file's axis is kept).
void Converter::Concat() {
  ExpectInputs(2);
  if (Act(op_->options.activation) != fxnn::kActNone) Fail("concatenation with a fused activation");
  const std::vector<int32_t>& shape = Tf(op_->outputs[0]).shape;
  const int32_t rank = static_cast<int32_t>(shape.size());
  // A negative axis counts from the end in the file's rank: with rank 4, -1 becomes 3. That is why
  // the unpadded shape is used here and not the one from Shape.
  const int32_t axis = op_->options.axis < 0 ? op_->options.axis + rank : op_->options.axis;
  if (axis < 0 || axis >= rank) Fail("axis out of range");
  const int32_t a = In(0), b = In(1);
  const TensorDef out = Shape(op_->outputs[0]);
  const TensorDef &da = Def(a), &db = Def(b);
  NodeDef n = Node(fxnn::kConcat, a, b);
  if (axis == rank - 1) {
    if (da.h != out.h || da.w != out.w || db.h != out.h || db.w != out.w || da.c + db.c != out.c) {
      Fail("channel concatenation of mismatched shapes");
    }
    n.args[fxnn::kAxis] = 3;
  } else {
    // Joining [1,512,16] and [1,384,16] along axis 1 qualifies, since the dimension before it is
    // 1: 8192 elements followed by 6144 make the 14336 of [1,896,16]. A larger leading dimension
    // would need the two inputs interleaved.
    for (int32_t d = 0; d < axis; ++d) {
      if (shape[static_cast<size_t>(d)] != 1) Fail("concatenation along an inner axis cannot be an append");
    }
    const int64_t sizeA = int64_t{da.h} * da.w * da.c, sizeB = int64_t{db.h} * db.w * db.c;
    if (sizeA + sizeB != int64_t{out.h} * out.w * out.c) Fail("element counts do not add up");
    n.args[fxnn::kAxis] = axis;  // below rank - 1, so never 3 (channels)
  }
  Emit(n);
}

TensorDef Converter::Shape(int32_t tfTensor) const {
  const TfTensor& t = Tf(tfTensor);
  if (t.shape.size() > 4) Fail("tensor " + Name(tfTensor) + " has more than 4 dimensions");
  // Right-aligned into n, h, w, c: [1, 896, 16] becomes 1 x 1 x 896 x 16.
  int32_t d[4] = {1, 1, 1, 1};
  // With three dimensions the first lands at index 4 - 3 + 0 = 1. A scalar has no dimensions and
  // stays 1 x 1 x 1 x 1.
  for (size_t i = 0; i < t.shape.size(); ++i) d[4 - t.shape.size() + i] = t.shape[i];
  for (int32_t v : d) {
    if (v < 1) Fail("tensor " + Name(tfTensor) + " has an empty or unknown dimension");
  }
  // Only a 4-d tensor can fail here, because shorter shapes leave d[0] at 1.
  if (d[0] != 1) Fail("tensor " + Name(tfTensor) + " has a batch other than 1");
  return TensorDef{d[0], d[1], d[2], d[3]};
}

// The position must exist, so handlers check the input count first. Once the lookup misses, the
// remaining tests just choose the message: a constant where an activation is needed, or a tensor
// nothing has produced yet.
int32_t Converter::In(size_t input) const {
  const int32_t t = op_->inputs[input];
  const auto it = ours_.find(t);
  if (it != ours_.end()) return it->second;
  if (dequant_.count(t) || (t >= 0 && !Tf(t).data.empty())) Fail("constant operand " + Name(t) + " is not supported");
  Fail("input " + Name(t) + " is neither the model input nor produced by an earlier operator");
}

// An omitted optional input still counts, as it is stored as -1: a convolution without bias passes
// with three entries, the last being -1.
void Converter::ExpectInputs(size_t count) const {
  if (op_->inputs.size() != count) Fail("expected " + std::to_string(count) + " inputs");
}

void Converter::CheckWindow(int32_t strideW, int32_t strideH, int32_t kernelW, int32_t kernelH) const {
  if (strideW < 1 || strideH < 1 || kernelW < 1 || kernelH < 1) Fail("stride or window below 1");
}

std::vector<int32_t> Converter::ConstInts(int32_t tfTensor) const {
  // The negative test must come first, since Tf throws on an omitted tensor with a less specific
  // message.
  if (tfTensor < 0 || Tf(tfTensor).type != kTfInt32 || Tf(tfTensor).data.size() % 4 != 0 || Tf(tfTensor).data.empty()) {
    Fail(Name(tfTensor) + " is not an int32 constant");
  }
  const std::vector<uint8_t>& b = Tf(tfTensor).data;
  std::vector<int32_t> v(b.size() / 4);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<int32_t>(b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 |
                                static_cast<uint32_t>(b[4 * i + 3]) << 24);
  }
  return v;
}

// Appends the binary16 words of a DEQUANTIZE output's float16 constant as they are; returns their offset.
int32_t Converter::AppendHalf(int32_t tfTensor, const std::vector<int32_t>& shape, const char* what) {
  const auto it = dequant_.find(tfTensor);
  if (it == dequant_.end()) Fail(std::string(what) + " " + Name(tfTensor) + " are not float16 behind DEQUANTIZE");
  const TfTensor& t = Tf(it->second);
  // Compares the constant's own shape, whereas the handlers checked the shape of the DEQUANTIZE
  // output; the two have to agree.
  if (t.shape != shape) Fail(std::string(what) + " shape " + ShapeText(t.shape) + ", expected " + ShapeText(shape));
  size_t count = 1;
  for (int32_t d : shape) count *= static_cast<size_t>(d);
  // Two bytes per value: [32,1,1,16] is 512 values and needs 1024 bytes. A zero dimension gives a
  // count of 0, which fails too because Convert records only non-empty constants.
  if (t.data.size() != 2 * count) Fail(std::string(what) + " " + Name(it->second) + " hold the wrong number of bytes");
  const size_t offset = out_.weights.size();
  // Offsets count 16-bit words, not bytes, and are returned as int32, so the end of the blob must
  // stay within that range.
  if (offset + count > static_cast<size_t>(INT32_MAX)) Fail("weight blob too large");
  for (size_t i = 0; i < count; ++i)
    out_.weights.push_back(static_cast<uint16_t>(t.data[2 * i] | t.data[2 * i + 1] << 8));
  return static_cast<int32_t>(offset);
}

// The caller must have checked that the shape has four entries. Weights go in before bias: first
// weights of [16,3,3,3] take words 0 to 431, their 16 bias values start at 432, and the next node
// starts at 448. An omitted bias is marked by offset -1.
void Converter::AppendWeights(NodeDef& n, const std::vector<int32_t>& weightShape, int32_t cout) {
  n.args[fxnn::kKernelH] = weightShape[1];
  n.args[fxnn::kKernelW] = weightShape[2];
  n.args[fxnn::kWeightOffset] = AppendHalf(op_->inputs[1], weightShape, "weights");
  n.args[fxnn::kBiasOffset] = op_->inputs[2] < 0 ? -1 : AppendHalf(op_->inputs[2], {cout}, "bias");
}

int32_t Converter::Act(int32_t tfActivation) const {
  switch (tfActivation) {
    case kTfActNone:
      return fxnn::kActNone;
    case kTfActRelu:
      return fxnn::kActRelu;
    case kTfActRelu6:
      return fxnn::kActRelu6;
    // kTfActReluN1To1 also ends here, as it is not among the cases above.
    default:
      Fail("fused activation " + std::to_string(tfActivation) + " has no equivalent");
  }
}

int32_t Converter::Padding(int32_t tfPadding) const {
  switch (tfPadding) {
    case kTfSame:
      return fxnn::kSame;
    case kTfValid:
      return fxnn::kValid;
    default:
      Fail("unknown padding " + std::to_string(tfPadding));
  }
}

// Value-initialising leaves parameters a handler does not set at zero. The output stays -1 until
// Emit assigns it, and in1 stays -1 for single-input operators.
NodeDef Converter::Node(int32_t op, int32_t in0, int32_t in1) const {
  NodeDef n{};
  n.op = op, n.in0 = in0, n.in1 = in1, n.out = -1;
  return n;
}

void Converter::Emit(NodeDef node) {
  const int32_t tfOut = op_->outputs[0];
  // Also stops an operator from overwriting the model input, which Run registered in the same map.
  if (ours_.count(tfOut)) Fail("writes tensor " + Name(tfOut) + " a second time");
  // Taken before the push, the size is the index the new tensor will get. Adding one tensor per
  // node here is what keeps node i writing tensor i + 1.
  node.out = static_cast<int32_t>(out_.tensors.size());
  out_.tensors.push_back(Shape(tfOut));
  ours_[tfOut] = node.out;
  out_.nodes.push_back(node);
}

}  // namespace

ModelTables ConvertTfModel(const TfModel& model) { return Converter(model).Run(); }

}  // namespace fxtool
