#include "subject/analysis.h"

#include <cmath>

#include "nn/models/models.h"
#include "subject/face.h"
#include "subject/stats.h"

namespace fx {

namespace {

constexpr int kLandscapeHeight = 144;
constexpr float kCutChange = 0.12f;  // a picture whose luma moved this much on average is another shot

// An arena: the worker reads only the input and the outputs, and an instance's networks then hold a few
// megabytes of activations instead of tens.
fxnn::Net& Loaded(fxnn::Net& net, const fxnn::ModelDef& model) {
  if (net.nodes.empty()) net.Load(model, fxnn::Memory::kArena);
  return net;
}

}  // namespace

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

bool Analysis::Run(const uint8_t* pixels, int width, int height, bool face, const float* roi, Stage& stage,
                   SubjectInfo& info) {
  const int32_t n = width * height;
  fxnn::Net& net =
      height == kLandscapeHeight ? Loaded(landNet, fxnn::seg_land_model) : Loaded(squareNet, fxnn::seg_sq_model);
  const int32_t transparent = Prepare(pixels, width, height, net);
  const float* rgb = net.bufs[net.input].data();
  bool ask = false;
  if (prevInput.size() == static_cast<size_t>(n) * 3) ask = PictureChange(rgb, prevInput.data(), n) >= kCutChange;
  prevInput.assign(rgb, rgb + static_cast<size_t>(n) * 3);
  if (stage.Open()) {
    net.Run();
    // The networks end in a logistic activation: their outputs are taken as probabilities as they are.
    const std::vector<float>& out = net.bufs[net.out0];
    probs.assign(out.begin(), out.begin() + n);
    // Kept to where the people could be by now, then followed to where they are.
    stage.Restrict(probs.data(), width, height);
    ask = stage.Follow(probs.data(), width, height) || ask;
  } else {
    probs.assign(static_cast<size_t>(n), 0.0f);
  }
  Smooth(width, height, info);
  SubjectStats(probs.data(), net.bufs[net.input].data(), width, height, transparent, labels, stack, info);
  if (face && info.hasPerson) {
    Detect(pixels + static_cast<size_t>(n) * 4, roi, info);
  } else {
    PlaceFace(FaceHit{}, roi, info);
  }
  MaskBytes(width, height);
  return ask;
}

int32_t Analysis::Prepare(const uint8_t* pixels, int width, int height, fxnn::Net& net) {
  float* input = net.bufs[net.input].data();
  int32_t transparent = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
    float* out = input + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<float>(row[4 * x + c]) * 0.003921569f;
      transparent += row[4 * x + 3] < 128 ? 1 : 0;
    }
  }
  return transparent;
}

// Confident pixels take the new value at once; undecided ones move only part of the way, which steadies the
// flicker of the network's uncertain edges from frame to frame.
float SmoothMask(float* probs, const float* prev, int32_t n) {
  double change = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float p = probs[i], q = prev[i];
    const float k = 0.35f + 0.65f * std::fabs(2.0f * p - 1.0f);
    probs[i] = q + k * (p - q);
    change += static_cast<double>(std::fabs(p - q));
  }
  return static_cast<float>(change / n);
}

void Analysis::Smooth(int width, int height, SubjectInfo& info) {
  info.maskChange = 0;
  if (prevWidth == width && prevHeight == height) {
    info.maskChange = SmoothMask(probs.data(), prevProbs.data(), width * height);
  }
  prevWidth = prevHeight = 0;  // should the copy fail, no stale size describes it
  prevProbs = probs;
  prevWidth = width;
  prevHeight = height;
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
