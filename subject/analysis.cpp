#include "subject/analysis.h"

#include <algorithm>
#include <cmath>

#include "nn/models/models.h"
#include "subject/face.h"
#include "subject/stats.h"

namespace fx {

namespace {

constexpr float kCutChange = 0.12f;  // a picture whose luma moved this much on average is another shot
constexpr float kByte = 0.003921569f;

// An arena: the worker reads only the input and the outputs, and an instance's networks then hold a few
// megabytes of activations instead of tens.
fxnn::Net& Loaded(fxnn::Net& net, const fxnn::ModelDef& model) {
  if (net.nodes.empty()) net.Load(model, fxnn::Memory::kArena);
  return net;
}

// RGBA bytes, bottom row first, to RGB floats (k / 255), top row first.
void ToFloats(const uint8_t* pixels, int width, int height, float* out) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
    float* o = out + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) o[3 * x + c] = static_cast<float>(row[4 * x + c]) * kByte;
    }
  }
}

}  // namespace

size_t JobBytes(const AnalysisJob& job) {
  size_t bytes = static_cast<size_t>(job.width) * job.height * 4;
  bytes += static_cast<size_t>(job.crops) * kCropSide * kCropSide * 4;
  if (job.face) bytes += static_cast<size_t>(kFaceSize) * kFaceSize * 4;
  return bytes;
}

uint8_t MaskByte(float value) {
  const float v = value > 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
  return static_cast<uint8_t>(std::round(v * 255.0f));
}

float PictureChange(const float* rgb, const float* prev, int32_t n) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* a = rgb + 3 * static_cast<size_t>(i);
    const float* b = prev + 3 * static_cast<size_t>(i);
    const float d = 0.2126f * (a[0] - b[0]) + 0.7152f * (a[1] - b[1]) + 0.0722f * (a[2] - b[2]);
    sum += static_cast<double>(std::fabs(d));
  }
  return n > 0 ? static_cast<float>(sum / n) : 0.0f;
}

bool Analysis::Run(const uint8_t* pixels, const AnalysisJob& job, Stage& stage, SubjectInfo& info) {
  const int32_t n = job.width * job.height;
  stage.SetAspect(job.aspect);
  const int32_t transparent = Overview(pixels, job.width, job.height);
  bool ask = false;
  if (prevOverview.size() == overview.size())
    ask = PictureChange(overview.data(), prevOverview.data(), n) >= kCutChange;
  prevOverview = overview;
  if (ask) stage.Cut();

  const uint8_t* after = pixels + static_cast<size_t>(n) * 4;
  info.maskChange = 0;
  for (int32_t i = 0; i < job.crops; ++i) {
    if (stage.Open()) {
      Segment(after);
      float change = 0;
      ask = stage.Segmented(job.person[i], job.crop[i], cropProbs.data(), &change) || ask;
      info.maskChange = std::max(info.maskChange, change);
    }
    after += static_cast<size_t>(kCropSide) * kCropSide * 4;
  }
  stage.Merge(probs);
  Stats(job, stage, transparent, info);
  if (job.face && info.hasPerson) {
    Detect(after, job.roi, info);
  } else {
    PlaceFace(FaceHit{}, job.roi, info);
  }
  MaskBytes(stage.MergedWidth(), stage.MergedHeight());
  return ask;
}

int32_t Analysis::Overview(const uint8_t* pixels, int width, int height) {
  overview.resize(static_cast<size_t>(width) * height * 3);
  ToFloats(pixels, width, height, overview.data());
  int32_t transparent = 0;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) transparent += pixels[4 * i + 3] < 128 ? 1 : 0;
  return transparent;
}

// The networks end in a logistic activation: their outputs are taken as probabilities as they are.
void Analysis::Segment(const uint8_t* crop) {
  fxnn::Net& net = Loaded(squareNet, fxnn::seg_sq_model);
  ToFloats(crop, kCropSide, kCropSide, net.bufs[net.input].data());
  net.Run();
  const std::vector<float>& out = net.bufs[net.out0];
  cropProbs.assign(out.begin(), out.begin() + kCropSide * kCropSide);
}

// The statistics of the merged mask over the overview, read at the mask's resolution; the box holds every person
// followed, the head and the person's luma are the largest person's.
void Analysis::Stats(const AnalysisJob& job, const Stage& stage, int32_t transparent, SubjectInfo& info) {
  if (!stage.Open()) {
    // Nobody followed, an empty mask: the frame's figures from the overview alone, at a quarter of the cost.
    empty.assign(static_cast<size_t>(job.width) * job.height, 0.0f);
    SubjectStats(empty.data(), overview.data(), job.width, job.height, transparent, labels, stack, info);
    return;
  }
  const int32_t w = stage.MergedWidth(), h = stage.MergedHeight();
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t sy = std::min(job.height - 1, static_cast<int32_t>((static_cast<int64_t>(y) * job.height) / h));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = std::min(job.width - 1, static_cast<int32_t>((static_cast<int64_t>(x) * job.width) / w));
      const float* src = overview.data() + (static_cast<size_t>(sy) * job.width + sx) * 3;
      std::copy(src, src + 3, rgb.data() + (static_cast<size_t>(y) * w + x) * 3);
    }
  }
  SubjectStats(probs.data(), rgb.data(), w, h, 0, labels, stack, info);
  info.alphaCutout = transparent > job.width * job.height / 200;
  if (!info.hasPerson) return;
  for (int i = 0; i < stage.Count(); ++i) {
    const Stage::Performer& p = stage.At(i);
    if (p.layer.empty() || p.misses > 0) continue;
    info.box[0] = std::min(info.box[0], p.box[0]);
    info.box[1] = std::min(info.box[1], p.box[1]);
    info.box[2] = std::max(info.box[2], p.box[2]);
    info.box[3] = std::max(info.box[3], p.box[3]);
  }
}

void Analysis::Detect(const uint8_t* crop, const float* roi, SubjectInfo& info) {
  fxnn::Net& net = Loaded(faceNet, fxnn::face_sr_model);
  FaceInput(crop, net.bufs[net.input].data());
  net.Run();
  if (anchors.empty()) anchors = FaceAnchors();
  PlaceFace(DecodeFace(net.bufs[net.out0].data(), net.bufs[net.out1].data(), anchors), roi, info);
}

void Analysis::MaskBytes(int width, int height) {
  maskBytes.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = maskBytes.data() + static_cast<size_t>(height - 1 - y) * width;
    const float* in = probs.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = MaskByte(in[x]);
  }
}

}  // namespace fx
