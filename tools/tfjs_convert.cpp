/*
 * Turns a parsed graph into flat tensor, node and weight tables by walking backwards from the
 * requested outputs, so nodes that no output reaches are left out. Run indexes the nodes by name,
 * folds the input chain into tensor 0 and then asks Tensor for each output part. Tensor and
 * Convert call each other recursively: a node's inputs are converted before the node itself is
 * emitted, which puts the node list in execution order. Emit and AppendHalf grow the tables, while
 * IntValue computes resize sizes during the conversion instead of emitting nodes for that
 * arithmetic. The first unsupported construct ends the conversion with an exception.
 */
#include "tools/tfjs_convert.h"

#include <climits>
#include <map>

namespace fxtool {

namespace {

using fxnn::NodeDef;
using fxnn::TensorDef;

// A node's input reference without a trailing ":0"; other outputs and control inputs stay as they are.
std::string Ref(const std::string& input) {
  // "conv:0" becomes "conv", the form in which nodes and constants are keyed. "conv:1" and "^conv"
  // come back unchanged and so do not match the node "conv", neither in a lookup nor in Consumers.
  return input.size() > 2 && input.compare(input.size() - 2, 2, ":0") == 0 ? input.substr(0, input.size() - 2) : input;
}

// Good for one Run: a second would find the names already in index_ and fail. The model and the
// cut are held by reference and must outlive the object.
class Converter {
 public:
  Converter(const TfjsModel& model, const TfjsCut& cut) : m_(model), cut_(cut) {}
  TfjsTables Run();

 private:
  // Being noreturn lets Convert and IntValue end in a call to Fail without returning a value.
  [[noreturn]] void Fail(const std::string& what) const { throw ConvertError(where_ + ": " + what); }
  const TfjsNode& NodeNamed(const std::string& name) const;
  const TfjsConstant& Constant(const std::string& name, TfjsConstant::Type type) const;
  std::vector<std::string> Consumers(const std::string& name) const;
  void FoldInput();
  int32_t Tensor(const std::string& name);  // our tensor for a node's output, converting what it needs first
  int32_t Convert(const TfjsNode& n);
  int32_t Conv(const TfjsNode& n, bool depthwise);
  int32_t Resize(const TfjsNode& n);
  std::vector<int64_t> IntValue(const std::string& name);
  int32_t AppendHalf(const TfjsConstant& c);
  int32_t Emit(NodeDef node, const TensorDef& shape);

  const TfjsModel& m_;
  const TfjsCut& cut_;
  TfjsTables out_;
  std::map<std::string, size_t> index_;
  std::map<std::string, int32_t> ours_;  // node name -> our tensor
  // Context that Fail puts before its message. Converting an input overwrites it, so code with
  // checks left to make after calling Tensor or IntValue sets it again first.
  std::string where_ = "model";
};

TfjsTables Converter::Run() {
  // The index is complete before the first lookup, so a node may refer to one that stands later in
  // the file.
  for (size_t i = 0; i < m_.nodes.size(); ++i) {
    if (!index_.emplace(m_.nodes[i].name, i).second) Fail("two nodes named '" + m_.nodes[i].name + "'");
  }
  if (cut_.inputH < 1 || cut_.inputW < 1) Fail("no input size");
  if (cut_.outputs.empty() || cut_.outputs.size() > 2) Fail("expected one or two outputs");
  // Must come before the first Tensor call: it creates tensor 0 and registers it in ours_, which
  // is where the backward walk stops.
  FoldInput();
  ModelTables& t = out_.tables;
  t.outputCount = static_cast<int32_t>(cut_.outputs.size());
  for (size_t k = 0; k < cut_.outputs.size(); ++k) {
    const std::vector<std::string>& parts = cut_.outputs[k];
    where_ = "output " + std::to_string(k);
    if (parts.empty()) Fail("an empty output");
    int32_t joined = Tensor(parts[0]);
    // A concat node takes two inputs, so the parts are joined pairwise from left to right: 16, 8
    // and 4 channels give a tensor of 24 channels and then one of 28. A single part needs no
    // concat.
    for (size_t p = 1; p < parts.size(); ++p) {
      const int32_t next = Tensor(parts[p]);
      where_ = "output " + std::to_string(k);
      const TensorDef a = t.tensors[static_cast<size_t>(joined)], b = t.tensors[static_cast<size_t>(next)];
      if (a.h != b.h || a.w != b.w) Fail("joins tensors of different sizes");
      NodeDef n{};
      n.op = fxnn::kConcat, n.in0 = joined, n.in1 = next;
      n.args[fxnn::kAxis] = 3;
      joined = Emit(n, {1, a.h, a.w, a.c + b.c});
    }
    t.outputs[k] = joined;
  }
  return out_;
}

const TfjsNode& Converter::NodeNamed(const std::string& name) const {
  const auto it = index_.find(name);
  if (it == index_.end()) Fail("no node named '" + name + "'");
  return m_.nodes[it->second];
}

// The name needs both a manifest entry and a graph node with op Const. The type must match exactly
// and nothing is converted: a filter stored as plain float32 is refused where kHalf is asked for.
const TfjsConstant& Converter::Constant(const std::string& name, TfjsConstant::Type type) const {
  const auto it = m_.constants.find(Ref(name));
  if (it == m_.constants.end() || NodeNamed(Ref(name)).op != "Const") Fail("'" + name + "' is not a constant");
  if (it->second.type != type) {
    Fail("constant '" + name + "' is not " +
         (type == TfjsConstant::Type::kHalf  ? "float16"
          : type == TfjsConstant::Type::kInt ? "int32"
                                             : "float32"));
  }
  return it->second;
}

// A node that reads the name twice is listed twice, so the single-consumer check in FoldInput also
// refuses a node such as Mul(x, x).
std::vector<std::string> Converter::Consumers(const std::string& name) const {
  std::vector<std::string> v;
  for (const TfjsNode& n : m_.nodes) {
    for (const std::string& i : n.inputs) {
      if (Ref(i) == name) v.push_back(n.name);
    }
  }
  return v;
}

// Placeholder (int32) -> Cast to float -> Sub(zeros) -> Mul(s, the same s per channel) -> Sub(1): the node after
// Sub(1) reads our tensor 0, whose values the caller computes as float(v) * s - 1.
void Converter::FoldInput() {
  where_ = "input";
  std::string input;
  for (const TfjsNode& n : m_.nodes) {
    if (n.op != "Placeholder") continue;
    if (!input.empty()) Fail("more than one input");
    input = n.name;
  }
  if (input.empty()) Fail("no input");
  // Follows one link of the chain. There must be a single consumer because the folded values get
  // no tensor of their own, so a second reader would have nothing to read. The operand position
  // matters because Sub(x, c) is not Sub(c, x).
  const auto only = [&](const std::string& name, const char* op) -> const TfjsNode& {
    const std::vector<std::string> c = Consumers(name);
    if (c.size() != 1) Fail("'" + name + "' does not feed exactly one node");
    const TfjsNode& n = NodeNamed(c[0]);
    if (n.op != op || n.inputs.size() != (n.op == std::string("Cast") ? 1u : 2u) || Ref(n.inputs[0]) != name) {
      Fail("expected '" + name + "' to feed a " + op + " as its first input, found " + n.op + " '" + n.name + "'");
    }
    return n;
  };
  // Returns the constant's words once they are known to be equal. A want of 0 or 1 also fixes the
  // value, as 0x0000 or 0x3c00, the binary16 words of 0.0 and 1.0; a negative want accepts any
  // value. As words are compared, negative zero (0x8000) does not pass for 0.
  const auto halves = [&](const TfjsNode& n, float want) -> std::vector<uint16_t> {
    const TfjsConstant& c = Constant(n.inputs[1], TfjsConstant::Type::kHalf);
    if (c.Count() < 1 || c.Count() > 3) Fail("'" + n.name + "' has a constant of " + std::to_string(c.Count()));
    for (uint16_t h : c.halves) {
      if (want >= 0 && h != (want == 0 ? 0x0000 : 0x3c00)) Fail("'" + n.name + "' has the wrong constant");
      if (h != c.halves[0]) Fail("'" + n.name + "' scales the channels differently");
    }
    return c.halves;
  };
  const TfjsNode& cast = only(input, "Cast");
  if (cast.attr["DstT"]["type"].text != "DT_FLOAT") Fail("the input is not cast to float");
  const TfjsNode& zero = only(cast.name, "Sub");
  halves(zero, 0.0f);
  const TfjsNode& scale = only(zero.name, "Mul");
  out_.inputScaleHalf = halves(scale, -1.0f)[0];
  const TfjsNode& one = only(scale.name, "Sub");
  halves(one, 1.0f);
  out_.tables.tensors.push_back({1, cut_.inputH, cut_.inputW, 3});
  out_.tables.input = 0;
  // Only the last node of the chain is registered. A cut that names the Cast, the first Sub or the
  // Mul reaches Convert, which refuses them.
  ours_[one.name] = 0;
}

// Results are remembered, so a node read by several others is emitted once. The returned index
// stays valid while the tensors vector grows, which a reference into it would not.
int32_t Converter::Tensor(const std::string& name) {
  const std::string ref = Ref(name);
  const auto it = ours_.find(ref);
  if (it != ours_.end()) return it->second;
  const TfjsNode& n = NodeNamed(ref);
  const int32_t t = Convert(n);
  ours_[ref] = t;
  return t;
}

int32_t Converter::Convert(const TfjsNode& n) {
  if (n.op == "_FusedConv2D") return Conv(n, false);
  if (n.op == "FusedDepthwiseConv2dNative" || n.op == "DepthwiseConv2dNative") return Conv(n, true);
  if (n.op == "ResizeBilinear") return Resize(n);
  if (n.op == "AddV2" || n.op == "Add") {
    if (n.inputs.size() != 2) Fail("'" + n.name + "': expected two inputs");
    const int32_t a = Tensor(n.inputs[0]), b = Tensor(n.inputs[1]);
    where_ = "node '" + n.name + "' (" + n.op + ")";
    const TensorDef da = out_.tables.tensors[static_cast<size_t>(a)], db = out_.tables.tensors[static_cast<size_t>(b)];
    // There is no broadcasting. The batch size needs no check, as each tensor made here has n = 1.
    if (da.h != db.h || da.w != db.w || da.c != db.c) Fail("operands of different shapes");
    NodeDef d{};
    d.op = fxnn::kAdd, d.in0 = a, d.in1 = b;
    return Emit(d, da);
  }
  if (n.op == "Sigmoid" || n.op == "Relu" || n.op == "Relu6") {
    if (n.inputs.size() != 1) Fail("'" + n.name + "': expected one input");
    const int32_t a = Tensor(n.inputs[0]);
    NodeDef d{};
    d.op = n.op == "Sigmoid" ? fxnn::kSigmoid : n.op == "Relu" ? fxnn::kRelu : fxnn::kRelu6;
    // -1 marks the absent second input.
    d.in0 = a, d.in1 = -1;
    return Emit(d, out_.tables.tensors[static_cast<size_t>(a)]);
  }
  where_ = "node '" + n.name + "' (" + n.op + ")";
  Fail(n.op == "Const" ? "a constant where an activation is expected" : "operation is not supported");
}

// Conv filters are [kH][kW][Cin][Cout] (HWIO) and become [Cout][kH][kW][Cin]; depthwise filters [kH][kW][C][1]
// are already our [1][kH][kW][C] in memory. Fused ops: BiasAdd, then at most Relu or Relu6.
int32_t Converter::Conv(const TfjsNode& n, bool depthwise) {
  // The fused forms read input, filter and bias; plain DepthwiseConv2dNative has neither bias nor
  // activation.
  const bool fused = n.op != "DepthwiseConv2dNative";
  if (n.inputs.size() != (fused ? 3u : 2u)) Fail("'" + n.name + "': expected " + (fused ? "3" : "2") + " inputs");
  const int32_t in = Tensor(n.inputs[0]);
  where_ = "node '" + n.name + "' (" + n.op + ")";
  const TensorDef i = out_.tables.tensors[static_cast<size_t>(in)];
  if (n.HasAttr("data_format") && n.String("data_format") != "NHWC") Fail("data format other than NHWC");
  const std::vector<int64_t> strides = n.Ints("strides");
  // In NHWC order the strides are batch, height, width and channels, so only the middle two may
  // differ from 1.
  if (strides.size() != 4 || strides[0] != 1 || strides[3] != 1 || strides[1] < 1 || strides[2] < 1) {
    Fail("strides other than [1, h, w, 1]");
  }
  if (n.HasAttr("dilations")) {
    for (int64_t d : n.Ints("dilations")) {
      if (d != 1) Fail("dilated convolution is not supported");
    }
  }
  if (n.HasAttr("explicit_paddings") && !n.Ints("explicit_paddings").empty()) Fail("explicit paddings");
  const std::string padding = n.String("padding");
  if (padding != "SAME" && padding != "VALID") Fail("padding '" + padding + "'");
  int32_t act = fxnn::kActNone;
  if (fused) {
    const std::vector<std::string> ops = n.Strings("fused_ops");
    if (ops.empty() || ops[0] != "BiasAdd" || ops.size() > 2) Fail("fused operations other than BiasAdd[, act]");
    if (ops.size() == 2) {
      if (ops[1] == "Relu")
        act = fxnn::kActRelu;
      else if (ops[1] == "Relu6")
        act = fxnn::kActRelu6;
      else
        Fail("fused activation '" + ops[1] + "' has no equivalent");
    }
  }
  const TfjsConstant& w = Constant(n.inputs[1], TfjsConstant::Type::kHalf);
  // The third filter dimension must equal the input channels in both layouts. For depthwise
  // filters the fourth is the number of outputs per channel; with 1 the output has as many
  // channels as the input.
  if (w.shape.size() != 4 || w.shape[2] != i.c || (depthwise && w.shape[3] != 1)) {
    Fail("filter shape does not fit the input's " + std::to_string(i.c) + " channels");
  }
  const int32_t kh = static_cast<int32_t>(w.shape[0]), kw = static_cast<int32_t>(w.shape[1]);
  const int32_t cout = depthwise ? i.c : static_cast<int32_t>(w.shape[3]);
  const int32_t sh = static_cast<int32_t>(strides[1]), sw = static_cast<int32_t>(strides[2]);
  const bool same = padding == "SAME";
  // SAME divides the input size by the stride and rounds up, whatever the kernel; VALID counts the
  // positions where the kernel fits. For height 5, kernel 3 and stride 2, SAME gives (5 + 1) / 2 =
  // 3 and VALID (5 - 3) / 2 + 1 = 2.
  const TensorDef o{1, same ? (i.h + sh - 1) / sh : (i.h - kh) / sh + 1,
                    same ? (i.w + sw - 1) / sw : (i.w - kw) / sw + 1, cout};
  if (o.h < 1 || o.w < 1) Fail("the window is larger than the input");
  NodeDef d{};
  d.op = depthwise ? fxnn::kDwConv : fxnn::kConv, d.in0 = in, d.in1 = -1;
  d.args[fxnn::kStrideW] = sw, d.args[fxnn::kStrideH] = sh;
  d.args[fxnn::kPadding] = same ? fxnn::kSame : fxnn::kValid;
  d.args[fxnn::kAct] = act;
  d.args[fxnn::kKernelH] = kh, d.args[fxnn::kKernelW] = kw;
  if (depthwise) {
    d.args[fxnn::kWeightOffset] = AppendHalf(w);
  } else {
    // The copy supplies a buffer of the right size; its shape stays in the old order, which does
    // no harm as AppendHalf reads just the words. With a 1x1 kernel, Cin = 2 and Cout = 3, taps is
    // 2 and co is 3: the word for input 1, output 0 moves from index 3 to index 1.
    TfjsConstant t = w;  // [kH][kW][Cin][Cout] -> [Cout][kH][kW][Cin]
    const size_t taps = static_cast<size_t>(kh) * kw * i.c, co = static_cast<size_t>(cout);
    for (size_t j = 0; j < taps; ++j) {
      for (size_t c = 0; c < co; ++c) t.halves[c * taps + j] = w.halves[j * co + c];
    }
    d.args[fxnn::kWeightOffset] = AppendHalf(t);
  }
  // -1 stands for no bias. A fused node replaces it with the offset of its bias, one value per
  // output channel, appended right after the filter.
  d.args[fxnn::kBiasOffset] = -1;
  if (fused) {
    const TfjsConstant& b = Constant(n.inputs[2], TfjsConstant::Type::kHalf);
    if (b.Count() != static_cast<size_t>(cout)) Fail("bias of " + std::to_string(b.Count()) + " values");
    d.args[fxnn::kBiasOffset] = AppendHalf(b);
  }
  return Emit(d, o);
}

// Bilinear with half-pixel centres or aligned corners; the size an int32 subgraph this size makes constant.
int32_t Converter::Resize(const TfjsNode& n) {
  if (n.inputs.size() != 2) Fail("'" + n.name + "': expected two inputs");
  const int32_t in = Tensor(n.inputs[0]);
  // This may itself emit nodes, when the size derives from the Shape of an activation not
  // converted yet.
  const std::vector<int64_t> size = IntValue(n.inputs[1]);
  where_ = "node '" + n.name + "' (" + n.op + ")";
  if (size.size() != 2 || size[0] < 1 || size[1] < 1 || size[0] > INT32_MAX || size[1] > INT32_MAX) {
    Fail("the size is not two positive values");
  }
  // Either flag counts as false when absent, and with neither set both arguments are 0.
  const bool align = n.Bool("align_corners", false), half = n.Bool("half_pixel_centers", false);
  if (align && half) Fail("aligned corners with half-pixel centres");
  NodeDef d{};
  d.op = fxnn::kResize, d.in0 = in, d.in1 = -1;
  d.args[fxnn::kAlignCorners] = align ? 1 : 0;
  d.args[fxnn::kHalfPixel] = half ? 1 : 0;
  const TensorDef i = out_.tables.tensors[static_cast<size_t>(in)];
  return Emit(d, {1, static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1]), i.c});
}

// The value of an int32 tensor this input size fixes: a constant, the shape of an activation, a strided slice of a
// vector (begin, end and stride constant, no masks) or a product.
std::vector<int64_t> Converter::IntValue(const std::string& name) {
  // A typical chain for an activation of 32 by 48 with 16 channels: Shape gives {1, 32, 48, 16},
  // the slice from 1 to 3 gives {32, 48}, and Mul by {2, 2} gives {64, 96}, which Resize takes as
  // height and width.
  const std::string ref = Ref(name);
  const TfjsNode& n = NodeNamed(ref);
  if (n.op == "Const") {
    const TfjsConstant& c = Constant(ref, TfjsConstant::Type::kInt);
    return std::vector<int64_t>(c.ints.begin(), c.ints.end());
  }
  if (n.op == "Shape") {
    if (n.inputs.size() != 1) Fail("'" + n.name + "': expected one input");
    const TensorDef t = out_.tables.tensors[static_cast<size_t>(Tensor(n.inputs[0]))];
    return {t.n, t.h, t.w, t.c};
  }
  if (n.op == "StridedSlice" && n.inputs.size() == 4) {
    const std::vector<int64_t> v = IntValue(n.inputs[0]);
    const std::vector<int64_t> b = IntValue(n.inputs[1]), e = IntValue(n.inputs[2]), s = IntValue(n.inputs[3]);
    where_ = "node '" + n.name + "' (" + n.op + ")";
    // A set mask bit would change which bounds apply or the rank of the result, so a nonzero mask
    // is refused.
    for (const char* mask : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"}) {
      if (n.HasAttr(mask) && n.attr[mask]["i"].Int() != 0) Fail(std::string(mask) + " is not supported");
    }
    if (b.size() != 1 || e.size() != 1 || s.size() != 1 || s[0] != 1) Fail("not a unit-stride slice of a vector");
    const int64_t size = static_cast<int64_t>(v.size());
    // Negative bounds count from the end: with four elements, -1 becomes 3. Bounds outside the
    // vector are refused, not clamped, and equal bounds give an empty result.
    const int64_t from = b[0] < 0 ? b[0] + size : b[0], to = e[0] < 0 ? e[0] + size : e[0];
    if (from < 0 || to > size || from > to) Fail("slice out of range");
    return std::vector<int64_t>(v.begin() + from, v.begin() + to);
  }
  if (n.op == "Mul" && n.inputs.size() == 2) {
    std::vector<int64_t> a = IntValue(n.inputs[0]);
    const std::vector<int64_t> b = IntValue(n.inputs[1]);
    where_ = "node '" + n.name + "' (" + n.op + ")";
    // Only the second operand may be a single value for all elements: {32, 48} times {2} is {64,
    // 96}, but {2} times {32, 48} is refused.
    if (b.size() != a.size() && b.size() != 1) Fail("operands of different lengths");
    for (size_t k = 0; k < a.size(); ++k) a[k] *= b[b.size() == 1 ? 0 : k];
    return a;
  }
  where_ = "node '" + n.name + "' (" + n.op + ")";
  Fail("cannot evaluate this int32 value for a fixed input size");
}

// Offsets count 16-bit words, not bytes, and the limit on the blob keeps them within int32_t. The
// constant must be of type kHalf, which callers ensure by fetching it through Constant.
int32_t Converter::AppendHalf(const TfjsConstant& c) {
  std::vector<uint16_t>& w = out_.tables.weights;
  if (w.size() + c.halves.size() > static_cast<size_t>(INT32_MAX)) Fail("weight blob too large");
  const int32_t offset = static_cast<int32_t>(w.size());
  w.insert(w.end(), c.halves.begin(), c.halves.end());
  return offset;
}

// The node's inputs must already have been emitted, as it goes to the end of the list. The shape
// may refer to an element of the tensors vector itself, as for activations in Convert; push_back
// copes with that, but shape must not be read afterwards, since the elements may have moved.
int32_t Converter::Emit(NodeDef node, const TensorDef& shape) {
  ModelTables& t = out_.tables;
  node.out = static_cast<int32_t>(t.tensors.size());
  t.tensors.push_back(shape);
  t.nodes.push_back(node);
  return node.out;
}

}  // namespace

// What the converter refuses arrives as ConvertError, but a malformed attribute arrives as
// TfjsError from the node's readers.
TfjsTables ConvertTfjsModel(const TfjsModel& model, const TfjsCut& cut) { return Converter(model, cut).Run(); }

}  // namespace fxtool
