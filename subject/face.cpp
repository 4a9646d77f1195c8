/*
 * Turns the face crop into network input, the raw outputs into one box, and that box into frame
 * uv. FaceInput flips the rows to top first, DecodeFace works with y down, and PlaceFace flips y
 * back, so these three must change together. NextFaceRoi then reads the placed face to choose the
 * next crop.
 */
#include "subject/face.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

void AddLayer(std::vector<float>& anchors, int grid, int perCell) {
  for (int y = 0; y < grid; ++y) {
    for (int x = 0; x < grid; ++x) {
      for (int k = 0; k < perCell; ++k) {
        anchors.push_back((static_cast<float>(x) + 0.5f) / static_cast<float>(grid));
        anchors.push_back((static_cast<float>(y) + 0.5f) / static_cast<float>(grid));
      }
    }
  }
}

}  // namespace

std::vector<float> FaceAnchors() {
  std::vector<float> anchors;
  anchors.reserve(2 * kFaceAnchors);
  // 16 * 16 * 2 = 512 anchors, then 8 * 8 * 6 = 384, make kFaceAnchors; DecodeFace pairs them with
  // the outputs by index, so the order matters.
  AddLayer(anchors, 16, 2);
  AddLayer(anchors, 8, 6);
  return anchors;
}

void FaceInput(const uint8_t* crop, float* input) {
  for (int y = 0; y < kFaceSize; ++y) {
    const uint8_t* row = crop + static_cast<size_t>(kFaceSize - 1 - y) * kFaceSize * 4;
    float* out = input + static_cast<size_t>(y) * kFaceSize * 3;
    for (int x = 0; x < kFaceSize; ++x) {
      for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<float>(row[4 * x + c]) * 0.007843138f - 1.0f;
    }
  }
}

FaceHit DecodeFace(const float* regressions, const float* logits, const std::vector<float>& anchors) {
  FaceHit hit;
  float best = 0.5f;
  for (int i = 0; i < kFaceAnchors; ++i) {
    // NaN counts as the lowest logit.
    const float raw = logits[i] > 100.0f ? 100.0f : logits[i] >= -100.0f ? logits[i] : -100.0f;
    const float score = 1.0f / (1.0f + std::exp(-raw));
    // Logits from about 17 up all round to a score of 1, so the earliest of them wins even over a
    // larger logit.
    if (!(score > best)) continue;
    best = score;
    const float* d = regressions + static_cast<size_t>(i) * kFaceRegressions;
    // Regressions are in crop pixels: an offset of 64 moves the centre by 0.5.
    const float cx = anchors[2 * i] + d[0] / kFaceSize, cy = anchors[2 * i + 1] + d[1] / kFaceSize;
    const float w = d[2] / kFaceSize, h = d[3] / kFaceSize;
    hit.found = true;
    hit.anchor = i;
    hit.score = score;
    hit.box[0] = cx - w / 2;
    hit.box[1] = cy - h / 2;
    hit.box[2] = cx + w / 2;
    hit.box[3] = cy + h / 2;
  }
  return hit;
}

void PlaceFace(const FaceHit& hit, const float* roi, SubjectInfo& info) {
  info.hasFace = hit.found;
  info.faceScore = hit.found ? hit.score : 0.0f;
  if (!hit.found) {
    std::fill(info.face, info.face + 4, 0.0f);
    return;
  }
  const float rx = roi[0], ry = roi[1], rw = roi[2], rh = roi[3];
  info.face[0] = rx + hit.box[0] * rw;
  // Flipping y swaps the edges: with ry 0.2 and rh 0.5, a box from 0.2 to 0.6 down becomes 0.4 to
  // 0.6 up.
  info.face[1] = ry + (1.0f - hit.box[3]) * rh;
  info.face[2] = rx + hit.box[2] * rw;
  info.face[3] = ry + (1.0f - hit.box[1]) * rh;
}

void NextFaceRoi(const SubjectInfo& info, float aspect, float* roi) {
  float cx = info.head[0], cy = info.head[1], r = info.head[2];
  if (info.hasFace) {
    cx = (info.face[0] + info.face[2]) / 2;
    cy = (info.face[1] + info.face[3]) / 2;
    r = std::max(0.01f, (info.face[3] - info.face[1]) / 2);
  }
  // A face 0.2 high has r = 0.1 and gets a crop 0.42 high; at aspect 1.75 its width is 0.24.
  const float h = std::min(1.0f, std::max(0.06f, 4.2f * r));
  const float w = h / std::max(aspect, 0.1f);
  roi[0] = cx - w / 2;
  roi[1] = cy - h / 2;
  roi[2] = w;
  roi[3] = h;
}

}  // namespace fx
